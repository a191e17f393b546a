# The paths of the bodies of a track (ORVANT_TRACK), in one plane:
#   gnuplot -c docs/orbit.gp TRACK.csv OUT.png [PLANE]
# PLANE is xy (the default), xz, yz or any other pair of the letters x, y and z, across then
# up; each body, followed by its number through the merges, in a colour of its own.
set datafile separator ','
set terminal pngcairo size 640,640 font ',10'
set output ARG2
plane = strlen(ARG3) == 2 ? ARG3 : 'xy'
col(letter) = letter eq 'x' ? 5 : letter eq 'y' ? 6 : 7
across = col(plane[1:1])
up = col(plane[2:2])
stats ARG1 using 4 nooutput
last = int(STATS_max)
set size ratio -1
set grid
set xlabel plane[1:1].' [m]'
set ylabel plane[2:2].' [m]'
if (last > 9) set key off
# The rows of one body are spread among the others' (a block per pass), so each is drawn as its
# points, one per block.
plot for [b=0:last] ARG1 using (column(4) == b ? column(across) : NaN):(column(up)) \
     skip 1 with points pt 7 ps 0.35 title sprintf('body %d', b)
