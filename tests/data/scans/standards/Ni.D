# Calibrant: Nickel (Ni)
# Face centered cubic cell a=3.5239 b=3.5239 c=3.5239 alpha=90.000 beta=90.000 gamma=90.000
# Ref: A. Taylor, J. Inst. Metals, 1950, 77, 585.
2.03450729 # (1, 1, 1) 8
1.76193500 # (2, 0, 0) 6
1.24587619 # (2, 2, 0) 12
1.06248678 # (3, 1, 1) 24
1.01725365 # (2, 2, 2) 8
