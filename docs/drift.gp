# The energy drift of a run from its log (ORVANT_LOG):
#   gnuplot -c docs/drift.gp LOG.csv OUT.png
# the relative change of the total energy since pass 0 against the days, and the bodies left.
set datafile separator ','
set terminal pngcairo size 800,400 font ',10'
set output ARG2
set xlabel 'days'
set ylabel 'relative change of the total energy'
set y2label 'bodies'
set ytics nomirror
set y2tics
set y2range [0:*]
set grid
set key left center
plot ARG1 using 2:7 skip 1 with lines lw 2 title 'rel\_change', \
     ''   using 2:3 skip 1 axes x1y2 with steps title 'bodies'
