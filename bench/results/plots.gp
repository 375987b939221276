# SPDX-License-Identifier: Apache-2.0
set terminal png size 1200,440
set datafile missing "-"
set grid
set style fill solid 0.8 border -1
set boxwidth 0.6
set output "bench/results/plot-base64.png"
set multiplot layout 1,2 title "Base64: time per call (2027-01-05)"
set title "Base64Encode"
set logscale xy
set format y "%.0s %c"
set yrange [*:*]
set ylabel "time per call, median (ns)"
set key top left
set xtics ("16B" 16, "256B" 256, "4KiB" 4096, "1MiB" 1048576)
set xrange [8.0:2097152]
set xlabel "input size"
plot "bench/results/plot-data/Base64Encode.dat" using 1:6 with linespoints lw 1 pt 13 lc rgb "#ff7f0e" title "libsodium", "bench/results/plot-data/Base64Encode.dat" using 1:5 with linespoints lw 1 pt 11 lc rgb "#9467bd" title "Crypto++", "bench/results/plot-data/Base64Encode.dat" using 1:4 with linespoints lw 1 pt 9 lc rgb "#2ca02c" title "Botan 2", "bench/results/plot-data/Base64Encode.dat" using 1:3 with linespoints lw 2 pt 5 lc rgb "#1f77b4" title "floor", "bench/results/plot-data/Base64Encode.dat" using 1:2 with linespoints lw 3 pt 7 lc rgb "#d62728" title "library"
set title "Base64Decode"
set logscale xy
set format y "%.0s %c"
set yrange [*:*]
set ylabel "time per call, median (ns)"
set key top left
set xtics ("16B" 16, "256B" 256, "4KiB" 4096, "1MiB" 1048576)
set xrange [8.0:2097152]
set xlabel "input size"
plot "bench/results/plot-data/Base64Decode.dat" using 1:6 with linespoints lw 1 pt 13 lc rgb "#ff7f0e" title "libsodium", "bench/results/plot-data/Base64Decode.dat" using 1:5 with linespoints lw 1 pt 11 lc rgb "#9467bd" title "Crypto++", "bench/results/plot-data/Base64Decode.dat" using 1:4 with linespoints lw 1 pt 9 lc rgb "#2ca02c" title "Botan 2", "bench/results/plot-data/Base64Decode.dat" using 1:3 with linespoints lw 2 pt 5 lc rgb "#1f77b4" title "floor", "bench/results/plot-data/Base64Decode.dat" using 1:2 with linespoints lw 3 pt 7 lc rgb "#d62728" title "library"
unset multiplot
set output "bench/results/plot-aes128-text.png"
set multiplot layout 1,2 title "AES-128 text cipher: time per call (2027-01-05)"
set title "AesEncrypt"
set logscale xy
set format y "%.0s %c"
set yrange [*:*]
set ylabel "time per call, median (ns)"
set key top left
set xtics ("16B" 16, "256B" 256, "4KiB" 4096, "1MiB" 1048576)
set xrange [8.0:2097152]
set xlabel "input size"
plot "bench/results/plot-data/AesEncrypt.dat" using 1:6 with linespoints lw 1 pt 11 lc rgb "#9467bd" title "Crypto++", "bench/results/plot-data/AesEncrypt.dat" using 1:5 with linespoints lw 1 pt 9 lc rgb "#2ca02c" title "Botan 2", "bench/results/plot-data/AesEncrypt.dat" using 1:4 with linespoints lw 1 dt 3 pt 5 lc rgb "#8c564b" title "floor + mark", "bench/results/plot-data/AesEncrypt.dat" using 1:3 with linespoints lw 2 pt 5 lc rgb "#1f77b4" title "floor", "bench/results/plot-data/AesEncrypt.dat" using 1:2 with linespoints lw 3 pt 7 lc rgb "#d62728" title "library"
set title "AesDecrypt"
set logscale xy
set format y "%.0s %c"
set yrange [*:*]
set ylabel "time per call, median (ns)"
set key top left
set xtics ("16B" 16, "256B" 256, "4KiB" 4096, "1MiB" 1048576)
set xrange [8.0:2097152]
set xlabel "input size"
plot "bench/results/plot-data/AesDecrypt.dat" using 1:6 with linespoints lw 1 pt 11 lc rgb "#9467bd" title "Crypto++", "bench/results/plot-data/AesDecrypt.dat" using 1:5 with linespoints lw 1 pt 9 lc rgb "#2ca02c" title "Botan 2", "bench/results/plot-data/AesDecrypt.dat" using 1:4 with linespoints lw 1 dt 3 pt 5 lc rgb "#8c564b" title "floor + mark", "bench/results/plot-data/AesDecrypt.dat" using 1:3 with linespoints lw 2 pt 5 lc rgb "#1f77b4" title "floor", "bench/results/plot-data/AesDecrypt.dat" using 1:2 with linespoints lw 3 pt 7 lc rgb "#d62728" title "library"
unset multiplot
set output "bench/results/plot-aes256-buffer.png"
set multiplot layout 1,2 title "AES-256 buffer cipher: time per call (2027-01-05)"
set title "Aes256Encrypt"
set logscale xy
set format y "%.0s %c"
set yrange [*:*]
set ylabel "time per call, median (ns)"
set key top left
set xtics ("16B" 16, "256B" 256, "4KiB" 4096, "1MiB" 1048576)
set xrange [8.0:2097152]
set xlabel "input size"
plot "bench/results/plot-data/Aes256Encrypt.dat" using 1:6 with linespoints lw 1 pt 11 lc rgb "#9467bd" title "Crypto++", "bench/results/plot-data/Aes256Encrypt.dat" using 1:5 with linespoints lw 1 pt 9 lc rgb "#2ca02c" title "Botan 2", "bench/results/plot-data/Aes256Encrypt.dat" using 1:4 with linespoints lw 1 dt 3 pt 5 lc rgb "#8c564b" title "floor + mark", "bench/results/plot-data/Aes256Encrypt.dat" using 1:3 with linespoints lw 2 pt 5 lc rgb "#1f77b4" title "floor", "bench/results/plot-data/Aes256Encrypt.dat" using 1:2 with linespoints lw 3 pt 7 lc rgb "#d62728" title "library"
set title "AES256Decrypt"
set logscale xy
set format y "%.0s %c"
set yrange [*:*]
set ylabel "time per call, median (ns)"
set key top left
set xtics ("16B" 16, "256B" 256, "4KiB" 4096, "1MiB" 1048576)
set xrange [8.0:2097152]
set xlabel "input size"
plot "bench/results/plot-data/AES256Decrypt.dat" using 1:6 with linespoints lw 1 pt 11 lc rgb "#9467bd" title "Crypto++", "bench/results/plot-data/AES256Decrypt.dat" using 1:5 with linespoints lw 1 pt 9 lc rgb "#2ca02c" title "Botan 2", "bench/results/plot-data/AES256Decrypt.dat" using 1:4 with linespoints lw 1 dt 3 pt 5 lc rgb "#8c564b" title "floor + mark", "bench/results/plot-data/AES256Decrypt.dat" using 1:3 with linespoints lw 2 pt 5 lc rgb "#1f77b4" title "floor", "bench/results/plot-data/AES256Decrypt.dat" using 1:2 with linespoints lw 3 pt 7 lc rgb "#d62728" title "library"
unset multiplot
set output "bench/results/plot-digests.png"
set multiplot layout 1,3 title "Digests: time per call (2027-01-05)"
set title "Md5Digest"
set logscale xy
set format y "%.0s %c"
set yrange [*:*]
set ylabel "time per call, median (ns)"
set key top left
set xtics ("16B" 16, "256B" 256, "4KiB" 4096, "1MiB" 1048576)
set xrange [8.0:2097152]
set xlabel "input size"
plot "bench/results/plot-data/Md5Digest.dat" using 1:5 with linespoints lw 1 pt 11 lc rgb "#9467bd" title "Crypto++", "bench/results/plot-data/Md5Digest.dat" using 1:4 with linespoints lw 1 pt 9 lc rgb "#2ca02c" title "Botan 2", "bench/results/plot-data/Md5Digest.dat" using 1:3 with linespoints lw 2 pt 5 lc rgb "#1f77b4" title "floor", "bench/results/plot-data/Md5Digest.dat" using 1:2 with linespoints lw 3 pt 7 lc rgb "#d62728" title "library"
set title "Sha1Digest"
set logscale xy
set format y "%.0s %c"
set yrange [*:*]
set ylabel "time per call, median (ns)"
set key top left
set xtics ("16B" 16, "256B" 256, "4KiB" 4096, "1MiB" 1048576)
set xrange [8.0:2097152]
set xlabel "input size"
plot "bench/results/plot-data/Sha1Digest.dat" using 1:5 with linespoints lw 1 pt 11 lc rgb "#9467bd" title "Crypto++", "bench/results/plot-data/Sha1Digest.dat" using 1:4 with linespoints lw 1 pt 9 lc rgb "#2ca02c" title "Botan 2", "bench/results/plot-data/Sha1Digest.dat" using 1:3 with linespoints lw 2 pt 5 lc rgb "#1f77b4" title "floor", "bench/results/plot-data/Sha1Digest.dat" using 1:2 with linespoints lw 3 pt 7 lc rgb "#d62728" title "library"
set title "Sha256Encrypt"
set logscale xy
set format y "%.0s %c"
set yrange [*:*]
set ylabel "time per call, median (ns)"
set key top left
set xtics ("16B" 16, "256B" 256, "4KiB" 4096, "1MiB" 1048576)
set xrange [8.0:2097152]
set xlabel "input size"
plot "bench/results/plot-data/Sha256Encrypt.dat" using 1:6 with linespoints lw 1 pt 11 lc rgb "#9467bd" title "Crypto++", "bench/results/plot-data/Sha256Encrypt.dat" using 1:5 with linespoints lw 1 pt 9 lc rgb "#2ca02c" title "Botan 2", "bench/results/plot-data/Sha256Encrypt.dat" using 1:4 with linespoints lw 1 dt 2 pt 4 lc rgb "#17becf" title "by-ref floor", "bench/results/plot-data/Sha256Encrypt.dat" using 1:3 with linespoints lw 2 pt 5 lc rgb "#1f77b4" title "floor", "bench/results/plot-data/Sha256Encrypt.dat" using 1:2 with linespoints lw 3 pt 7 lc rgb "#d62728" title "library"
unset multiplot
set output "bench/results/plot-hmac.png"
set multiplot layout 1,1 title "HMAC-SHA256: time per call (2027-01-05)"
set title "HmacSHA256Encrypt"
set logscale xy
set format y "%.0s %c"
set yrange [*:*]
set ylabel "time per call, median (ns)"
set key top left
set xtics ("16B" 16, "256B" 256, "4KiB" 4096, "1MiB" 1048576)
set xrange [8.0:2097152]
set xlabel "input size"
plot "bench/results/plot-data/HmacSHA256Encrypt.dat" using 1:6 with linespoints lw 1 pt 11 lc rgb "#9467bd" title "Crypto++", "bench/results/plot-data/HmacSHA256Encrypt.dat" using 1:5 with linespoints lw 1 pt 9 lc rgb "#2ca02c" title "Botan 2", "bench/results/plot-data/HmacSHA256Encrypt.dat" using 1:4 with linespoints lw 1 dt 2 pt 4 lc rgb "#17becf" title "by-ref floor", "bench/results/plot-data/HmacSHA256Encrypt.dat" using 1:3 with linespoints lw 2 pt 5 lc rgb "#1f77b4" title "floor", "bench/results/plot-data/HmacSHA256Encrypt.dat" using 1:2 with linespoints lw 3 pt 7 lc rgb "#d62728" title "library"
unset multiplot
set output "bench/results/plot-codes.png"
set multiplot layout 1,3 title "Random codes and the QR-code token: time per call (2027-01-05)"
set title "RandCode"
set logscale xy
set format y "%.0s %c"
set yrange [*:*]
set ylabel "time per call, median (ns)"
set key top left
set xtics ("8" 8, "32" 32, "1024" 1024)
set xrange [4.0:2048]
set xlabel "characters"
plot "bench/results/plot-data/RandCode.dat" using 1:6 with linespoints lw 1 pt 13 lc rgb "#ff7f0e" title "libsodium", "bench/results/plot-data/RandCode.dat" using 1:5 with linespoints lw 1 pt 11 lc rgb "#9467bd" title "Crypto++", "bench/results/plot-data/RandCode.dat" using 1:4 with linespoints lw 1 pt 9 lc rgb "#2ca02c" title "Botan 2", "bench/results/plot-data/RandCode.dat" using 1:3 with linespoints lw 2 pt 5 lc rgb "#1f77b4" title "floor", "bench/results/plot-data/RandCode.dat" using 1:2 with linespoints lw 3 pt 7 lc rgb "#d62728" title "library"
set title "QRCodeEncrypt"
unset logscale
set format y "%g"
set yrange [0:*]
set xrange [-0.5:*]
set ylabel "time per call, median (ns)"
set xlabel "8-char code"
set xtics ()
unset key
plot "bench/results/plot-data/QRCodeEncrypt.dat" using 0:2:3:xtic(1) with boxes lc rgb variable
set title "QRCodeDecrypt"
unset logscale
set format y "%g"
set yrange [0:*]
set xrange [-0.5:*]
set ylabel "time per call, median (ns)"
set xlabel "8-char code"
set xtics ()
unset key
plot "bench/results/plot-data/QRCodeDecrypt.dat" using 0:2:3:xtic(1) with boxes lc rgb variable
unset multiplot
