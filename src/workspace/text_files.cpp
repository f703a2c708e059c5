/*
 * Reads and writes text files and splits paths into their parts. Reads go through FileBytes, which
 * gives the bytes and the file's size. The line readers cut those bytes with ForEachTextLine, and
 * the start readers first drop any line that the byte limit cuts through. Whole-file writes go
 * through WriteFileAtomically, which builds the content under the name plus ".part" and renames
 * that file over the target once it is complete. The path helpers accept both "/" and "\" as
 * separators and do not touch the disk.
 */
#include "workspace/text_files.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <new>
#include <stdexcept>
#include <system_error>

namespace orv {

namespace fs = std::filesystem;

std::string ReadWholeFile(const std::string& path) {
    const FileBytes bytes = FileBytes::Read(path);
    // The bytes are copied into the string; only a failed allocation becomes a FileError naming
    // the path.
    try {
        return std::string(bytes.view());
    } catch (const std::bad_alloc&) {
        throw FileError("Not enough memory to read " + path);
    }
}

std::vector<std::string> ReadTextLines(const std::string& path, uint64_t limit) {
    return SplitTextLines(FileBytes::Read(path, limit).view());
}

std::vector<std::string> ReadStartTextLines(const std::string& path, uint64_t limit, uint64_t& fileSize) {
    const FileBytes bytes = FileBytes::ReadStart(path, limit);
    std::string_view text = bytes.view();
    fileSize = bytes.fileSize();
    // A line is whole when its end (CR or LF) was read.
    if (fileSize > text.size()) {
        // When the file goes on past what was read, everything after the last CR or LF read is
        // dropped. For example, "a\r\nbc" read from a 10-byte file keeps only "a\r\n", which gives
        // {"a"}; if no line end was read, nothing is kept.
        const size_t end = text.find_last_of("\r\n");
        text = end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
    }
    return SplitTextLines(text);
}

std::vector<std::string> ReadFirstTextLines(const std::string& path, size_t count, uint64_t limit) {
    uint64_t fileSize = 0;
    std::vector<std::string> lines = ReadStartTextLines(path, limit, fileSize);
    // Example: count 3, limit 100, and a 500-byte file whose first 100 bytes hold two whole lines
    // throws TooLarge. If those bytes hold three lines or more, the first three are returned.
    if (lines.size() > count) lines.resize(count);
    else if (fileSize > limit && lines.size() < count) throw FileBytes::TooLarge(path, fileSize, limit);
    return lines;
}

std::vector<std::string> SplitTextLines(std::string_view bytes) {
    std::vector<std::string> lines;
    ForEachTextLine(bytes, [&](std::string_view line) {
        lines.emplace_back(line);
        return true;
    });
    return lines;
}

std::string FileSizeProblem(const std::string& path, uint64_t limit) {
    std::error_code ec;
    // The error_code form never throws, so a file that cannot be measured gives "" here.
    const uint64_t size = fs::file_size(path, ec);
    return !ec && size > limit ? FileBytes::TooLarge(path, size, limit).what() : std::string();
}

void WriteFileAtomically(const std::string& path, const std::string& bytes) {
    // An empty FilePart has Length 0, so nothing is copied after the bytes.
    WriteFileAtomically(path, bytes, FilePart{});
}

void WriteFileAtomically(const std::string& path, const std::string& bytes, const FilePart& then) {
    std::string tmp = path + ".part";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) throw FileError("Cannot create file " + path);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // The part is copied a block at a time: it is never held whole.
        uint64_t left = then.Length;
        if (left > 0) {
            std::ifstream in(then.Path, std::ios::binary);
            in.seekg(static_cast<std::streamoff>(then.Offset));
            // The block holds at most 1 MiB (1 << 20 bytes): a 3 MiB part takes three reads and a
            // 100-byte part takes one. If the part cannot be opened, the loop never runs and left
            // stays above zero.
            std::vector<char> block(static_cast<size_t>(std::min<uint64_t>(left, 1 << 20)));
            while (left > 0 && in && out) {
                const size_t n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
                in.read(block.data(), static_cast<std::streamsize>(n));
                // A short read stops the copy with bytes still left, and the check below refuses
                // that result.
                if (static_cast<size_t>(in.gcount()) != n) break;
                out.write(block.data(), static_cast<std::streamsize>(n));
                left -= n;
            }
        }
        out.flush();
        if (!out || left > 0) {
            // This is read before close: if the output is still good, the shortfall came from
            // reading the part.
            const bool written = static_cast<bool>(out);
            out.close();
            std::remove(tmp.c_str());
            throw FileError(written ? "Cannot read file " + then.Path : "Cannot write file " + path);
        }
    }
    std::error_code ec;
    // The target is replaced only here, so the part may be read from path itself.
    fs::rename(tmp, path, ec);
    if (ec) {
        std::remove(tmp.c_str());
        throw FileError("Cannot write file " + path + ": " + ec.message());
    }
}

void WriteTextLines(const std::string& path, const std::vector<std::string>& lines) {
    std::string bytes;
    for (const auto& l : lines) {
        bytes += l;
        // Every line, the last one included, ends with CR LF.
        bytes += "\r\n";
    }
    WriteFileAtomically(path, bytes);
}

void AppendTextLine(const std::string& path, const std::string& line) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    if (!out) throw FileError("Cannot open file " + path);
    out << line << "\r\n";
    if (!out) throw FileError("Cannot write file " + path);
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    // An empty path, or one that cannot be examined, counts as missing.
    return !path.empty() && fs::is_regular_file(path, ec);
}

bool DirectoryExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

std::string FileNameOnly(const std::string& path) {
    auto p = path.find_last_of("/\\");
    return p == std::string::npos ? path : path.substr(p + 1);
}

std::string FolderOf(const std::string& path) {
    auto p = path.find_last_of("/\\");
    return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

std::string FileExtension(const std::string& path) {
    std::string name = FileNameOnly(path);
    auto p = name.find_last_of('.');
    // The dot is searched for in the file name only, so "/a.b/c" has no extension.
    return p == std::string::npos ? std::string() : name.substr(p);
}

std::string ToLower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/' || folder.back() == '\\') return folder + name;
    return folder + "/" + name;
}

bool LooksLikeText(std::string_view bytes) {
    for (unsigned char c : bytes)
        if (c == 0 || (c < 32 && c != '\r' && c != '\n' && c != '\t')) return false;
    return true;
}

std::string WithExtension(const std::string& name, const std::string& extension) {
    // The comparison ignores case, and an empty extension always matches.
    const bool has = name.size() >= extension.size() &&
                     ToLower(name.substr(name.size() - extension.size())) == ToLower(extension);
    return has ? name : name + extension;
}

std::string ProposedSaveName(const std::string& framePath, const std::string& extension) {
    std::string name = FileNameOnly(framePath);
    constexpr std::string_view own = ".orv";
    // Only a name longer than ".orv" loses it: "CEO2.ORV" with ".xy" gives "CEO2.xy".
    if (name.size() > own.size() && ToLower(name.substr(name.size() - own.size())) == own)
        name.resize(name.size() - own.size());
    return WithExtension(name, extension);
}

} // namespace orv
