#include "chart/curve_fit.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "chart/chart_errors.h"

namespace orv {

namespace {

constexpr int kStoreStep = 1000;
constexpr int kPowerSums = 18;
constexpr int kMoments = 9;
constexpr int kMaxPolyDegree = 8;   // the normal matrix needs P up to 2 x degree + 1
constexpr double kNoValue = 1.7e38;

} // namespace

void CircleSums::Add(double x, double y) {
    if (n_ == 0) {
        x0_ = x;
        y0_ = y;
    }
    const double dx = x - x0_, dy = y - y0_;
    const double dxx = dx * dx, dyy = dy * dy;
    ++n_;
    sx_ += dx;
    sy_ += dy;
    sxx_ += dxx;
    syy_ += dyy;
    sxy_ += dx * dy;
    sxxy_ += dxx * dy;
    sxyy_ += dx * dyy;
    sxxx_ += dxx * dx;
    syyy_ += dyy * dy;
}

bool CircleSums::Offset(double& cx, double& cy) const {
    if (n_ < 3) return false;
    const double n = n_;
    const double A = sx_ * sx_ - n * sxx_;
    const double B = sy_ * sy_ - n * syy_;
    const double C = n * sxy_ - sx_ * sy_;
    const double E = sy_ * (sxx_ + syy_) - n * (sxxy_ + syyy_);
    const double F = sx_ * (sxx_ + syy_) - n * (sxyy_ + sxxx_);
    const double G = B * A - C * C;
    // G is n^4 (var x var y - cov^2): zero exactly when the points lie on one
    // straight line (or coincide), where no circle passes through them.
    if (!(G > 1e-12 * A * B)) return false;
    cx = (C * E + B * F) / 2 / G;
    cy = (C * F + E * A) / 2 / G;
    return true;
}

bool CircleSums::Centre(double& cx, double& cy) const {
    double ox = 0, oy = 0;
    if (!Offset(ox, oy)) return false;
    cx = ox + x0_;
    cy = oy + y0_;
    return std::isfinite(cx) && std::isfinite(cy);
}

bool CircleSums::Fit(double& radius, double& cx, double& cy) const {
    double ox = 0, oy = 0;
    if (!Offset(ox, oy)) return false;
    const double n = n_;
    const double r = std::sqrt(((ox * ox + oy * oy) * n + sxx_ + syy_ - 2 * (ox * sx_ + oy * sy_)) / n);
    if (!std::isfinite(ox) || !std::isfinite(oy) || !std::isfinite(r)) return false;
    radius = r;
    cx = ox + x0_;
    cy = oy + y0_;
    return true;
}

namespace {

// Solves a x = b for a small dense system by elimination with partial
// pivoting; false when it is singular.
bool SolveSmall(std::vector<std::vector<double>> a, std::vector<double> b, std::vector<double>& x) {
    const size_t n = b.size();
    for (size_t col = 0; col < n; ++col) {
        size_t pivot = col;
        for (size_t r = col + 1; r < n; ++r)
            if (std::abs(a[r][col]) > std::abs(a[pivot][col])) pivot = r;
        if (!(std::abs(a[pivot][col]) > 0)) return false;
        std::swap(a[pivot], a[col]);
        std::swap(b[pivot], b[col]);
        for (size_t r = col + 1; r < n; ++r) {
            const double f = a[r][col] / a[col][col];
            for (size_t c = col; c < n; ++c) a[r][c] -= f * a[col][c];
            b[r] -= f * b[col];
        }
    }
    x.assign(n, 0);
    for (size_t r = n; r-- > 0;) {
        double v = b[r];
        for (size_t c = r + 1; c < n; ++c) v -= a[r][c] * x[c];
        x[r] = v / a[r][r];
    }
    for (double v : x)
        if (!std::isfinite(v)) return false;
    return true;
}

double SumOfSquares(const std::vector<double>& r) {
    double s = 0;
    for (double v : r) s += v * v;
    return s;
}

} // namespace

std::vector<double> LeastSquaresFit(const ResidualFunction& residuals, std::vector<double> parameters,
                                    const std::vector<double>& steps, int maxSteps,
                                    const std::function<bool(const std::vector<double>&)>& acceptable) {
    const size_t n = parameters.size();
    std::vector<double> r, plus, minus, trialResiduals;
    residuals(parameters, r);
    double sse = SumOfSquares(r);
    double lambda = 1e-3;
    std::vector<std::vector<double>> jacobian(n);
    for (int step = 0; step < maxSteps && sse > 0; ++step) {
        for (size_t p = 0; p < n; ++p) {
            std::vector<double> up = parameters, down = parameters;
            up[p] += steps[p];
            down[p] -= steps[p];
            residuals(up, plus);
            residuals(down, minus);
            jacobian[p].resize(r.size());
            for (size_t k = 0; k < r.size(); ++k) jacobian[p][k] = (plus[k] - minus[k]) / (2 * steps[p]);
        }
        std::vector<std::vector<double>> normal(n, std::vector<double>(n, 0));
        std::vector<double> gradient(n, 0);
        for (size_t a = 0; a < n; ++a) {
            for (size_t b = 0; b <= a; ++b) {
                double v = 0;
                for (size_t k = 0; k < r.size(); ++k) v += jacobian[a][k] * jacobian[b][k];
                normal[a][b] = normal[b][a] = v;
            }
            for (size_t k = 0; k < r.size(); ++k) gradient[a] -= jacobian[a][k] * r[k];
        }
        bool moved = false;
        double lowered = 0;
        while (lambda < 1e12) {
            std::vector<std::vector<double>> damped = normal;
            for (size_t a = 0; a < n; ++a) damped[a][a] += lambda * (normal[a][a] > 0 ? normal[a][a] : 1);
            std::vector<double> delta;
            if (SolveSmall(damped, gradient, delta)) {
                std::vector<double> next = parameters;
                for (size_t p = 0; p < n; ++p) next[p] += delta[p];
                residuals(next, trialResiduals);
                const double nextSse = SumOfSquares(trialResiduals);
                if (nextSse < sse && acceptable(next)) {
                    lowered = sse - nextSse;
                    parameters = next;
                    r.swap(trialResiduals);
                    sse = nextSse;
                    lambda = std::max(lambda / 10, 1e-12);
                    moved = true;
                    break;
                }
            }
            lambda *= 10;
        }
        if (!moved || lowered <= 1e-15 * sse) break;
    }
    return parameters;
}

TCurveFit::TCurveFit(std::string name)
    : Name(std::move(name)), Store_(2, kStoreStep, Name), P_(kPowerSums, Name), Q_(kMoments, Name) {
    ClearPoints();
}

void TCurveFit::ClearPoints() {
    N_ = 0;
    Store_.Resize(2, kStoreStep);
    Store_.Fill(0);
    P_.Clear();
    Q_.Clear();
    Flags_ = 0;
    MinX_ = MinY_ = 1e308;
    MaxX_ = MaxY_ = -1e308;
    Sums_ = CircleSums{};
    Sxxxx_ = 0;
    SLnY_ = SLnY2_ = SxLnY_ = SxxLnY_ = 0;
    RawSyy_ = 0;
}

void TCurveFit::AddPoint(double x, double y) {
    MinX_ = std::min(MinX_, x);
    MaxX_ = std::max(MaxX_, x);
    MinY_ = std::min(MinY_, y);
    MaxY_ = std::max(MaxY_, y);
    if (x <= 0) Flags_ |= 1;
    if (y <= 0) Flags_ |= 2;
    if (std::fabs(x) <= 1e-30) Flags_ |= 4;
    if (std::fabs(y) <= 1e-30) Flags_ |= 8;

    Sums_.Add(x, y);
    const double dx = x - Sums_.X0();
    const double dxx = dx * dx;
    Sxxxx_ += dxx * dxx;
    if (y > 0) {
        const double lny = std::log(y);
        SLnY_ += lny;
        SLnY2_ += lny * lny;
        SxLnY_ += dx * lny;
        SxxLnY_ += dxx * lny;
    }
    RawSyy_ += y * y;

    double power = 1;
    for (int k = 1; k <= kPowerSums; ++k) {
        P_.SetElem(k, P_.Elem(k) + power);
        if (k <= kMoments) Q_.SetElem(k, Q_.Elem(k) + y * power);
        power *= x;
    }

    if (N_ + 1 > Store_.NrOfRows()) Store_.Resize(2, Store_.NrOfRows() + kStoreStep);
    Store_.SetElem(1, N_ + 1, x);
    Store_.SetElem(2, N_ + 1, y);
    ++N_;
}

void TCurveFit::CalcLinFit(double& slope, double& intercept, double& r2) const {
    slope = intercept = r2 = 0;
    if (N_ < 2) throw EVemoMath2Error("CalcLinFit: not enough data points");
    const double n = N_;
    const double sx = Sums_.Sx(), sy = Sums_.Sy(), sxx = Sums_.Sxx(), syy = Sums_.Syy(), sxy = Sums_.Sxy();
    const double D = n * sxx - sx * sx;
    // D is n^2 times the variance of x: zero (up to rounding) when every x is
    // the same, where no line y(x) exists.
    if (!(D > 1e-14 * n * sxx)) throw EVemoMath2Error("CalcLinFit: all x values are equal");
    const double s = (n * sxy - sx * sy) / D;
    const double c = (sxx * sy - sx * sxy) / D;
    const double total = syy - sy * sy / n;
    r2 = total == 0 ? 1 : (sy * c + s * sxy - sy * sy / n) / total;
    slope = s;
    intercept = c + Sums_.Y0() - s * Sums_.X0();
}

bool TCurveFit::CalcPolyFit(int degree, std::vector<double>& coefficients, double& r2) const {
    r2 = 0;
    if (degree >= N_) throw EVemoMath2Error("CalcPolyFit: not enough data points");
    if (degree < 0 || degree > kMaxPolyDegree)
        throw EVemoMath2Error("CalcPolyFit: degree must lie between 0 and 8");
    const int m = degree + 1;
    coefficients.assign(static_cast<size_t>(m), 0.0);

    TMatrix M(m, m, Name);
    TMatrix b(1, m, Name);
    for (int r = 1; r <= m; ++r) {
        for (int c = 1; c <= m; ++c) M.SetElem(c, r, P_.Elem(r + c - 1));
        b.SetElem(1, r, Q_.Elem(r));
    }
    if (!M.Invert()) return false;
    TMatrix solution(1, m, Name);
    if (!M.Multiply(b, solution)) return false;
    for (int k = 0; k < m; ++k) coefficients[static_cast<size_t>(k)] = solution.Elem(1, k + 1);

    const double n = N_;
    const double sy = Q_.Elem(1);
    double t = 0;
    for (int k = 1; k <= m; ++k) t += Q_.Elem(k) * coefficients[static_cast<size_t>(k - 1)];
    const double total = RawSyy_ - sy * sy / n;
    r2 = total == 0 ? 1 : (t - sy * sy / n) / total;
    return true;
}

void TCurveFit::CalcCircleFit(double& radius, double& centreX, double& centreY) const {
    radius = centreX = centreY = 0;
    if (N_ < 3) throw EVemoMath2Error("CalcCircleFit: not enough data points");
    if (!Sums_.Fit(radius, centreX, centreY))
        throw EVemoMath2Error("CalcCircleFit: the points lie on one straight line or coincide");
}

void TCurveFit::CalcGaussFit(double& amplitude, double& centre, double& width, double& r2) const {
    amplitude = centre = r2 = 0;
    width = kNoValue;
    if (N_ <= 2) throw EVemoMath2Error("CalcGaussFit: not enough data points");
    if (Flags_ & 2) throw EVemoMath2Error("CalcGaussFit: y values must not be negative");
    const double n = N_;
    const double sx = Sums_.Sx(), sxx = Sums_.Sxx(), sxxx = Sums_.Sxxx();
    const double L = n * sxx - sx * sx;
    const double M = L * (n * Sxxxx_ - sxx * sxx);
    const double O = n * sxxx - sxx * sx;
    const double H = n * SxLnY_ - sx * SLnY_;
    const double c = M == O * O ? kNoValue : (L * (n * SxxLnY_ - sxx * SLnY_) - O * H) / (M - O * O);
    const double b = L == 0 ? kNoValue : (H - O * c) / L;
    const double a = (SLnY_ - b * sx - c * sxx) / n;
    const double total = SLnY2_ - SLnY_ * SLnY_ / n;
    r2 = total == 0 ? 1 : (SLnY_ * a + b * SxLnY_ + c * SxxLnY_ - SLnY_ * SLnY_ / n) / total;
    if (c != 0) {
        amplitude = std::exp(a - b * b / (4 * c));
        centre = -b / (2 * c) + Sums_.X0();
        width = -1 / c;
    } else {
        width = -kNoValue;
        centre = 0;
        amplitude = 0;
    }
}

} // namespace orv
