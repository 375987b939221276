# SPDX-License-Identifier: Apache-2.0
set terminal png size 1600,1520
set datafile missing "-"
set grid
set key top left font ",9"
set xrange [0:16]
set xtics ("1" 1, "2" 2, "4" 4, "8" 8, "15" 15)
set yrange [0:*]
set xlabel "threads"
set ylabel "calls/s, millions"
set output "bench/results/threads.png"
set multiplot layout 4,4 title "Calls per second of the process against threads, 16 B (2027-01-05)"
set title "Base64Encode"
plot "bench/results/plot-data/threads-Base64Encode.dat" using 1:6 with linespoints lw 1 pt 13 lc rgb "#ff7f0e" title "libsodium", "bench/results/plot-data/threads-Base64Encode.dat" using 1:5 with linespoints lw 1 pt 11 lc rgb "#9467bd" title "Crypto++", "bench/results/plot-data/threads-Base64Encode.dat" using 1:4 with linespoints lw 1 pt 9 lc rgb "#2ca02c" title "Botan 2", "bench/results/plot-data/threads-Base64Encode.dat" using 1:3 with linespoints lw 2 pt 5 lc rgb "#1f77b4" title "floor", "bench/results/plot-data/threads-Base64Encode.dat" using 1:2 with linespoints lw 3 pt 7 lc rgb "#d62728" title "library"
set title "Base64Decode"
plot "bench/results/plot-data/threads-Base64Decode.dat" using 1:6 with linespoints lw 1 pt 13 lc rgb "#ff7f0e" title "libsodium", "bench/results/plot-data/threads-Base64Decode.dat" using 1:5 with linespoints lw 1 pt 11 lc rgb "#9467bd" title "Crypto++", "bench/results/plot-data/threads-Base64Decode.dat" using 1:4 with linespoints lw 1 pt 9 lc rgb "#2ca02c" title "Botan 2", "bench/results/plot-data/threads-Base64Decode.dat" using 1:3 with linespoints lw 2 pt 5 lc rgb "#1f77b4" title "floor", "bench/results/plot-data/threads-Base64Decode.dat" using 1:2 with linespoints lw 3 pt 7 lc rgb "#d62728" title "library"
set title "AesEncrypt"
plot "bench/results/plot-data/threads-AesEncrypt.dat" using 1:5 with linespoints lw 1 pt 11 lc rgb "#9467bd" title "Crypto++", "bench/results/plot-data/threads-AesEncrypt.dat" using 1:4 with linespoints lw 1 pt 9 lc rgb "#2ca02c" title "Botan 2", "bench/results/plot-data/threads-AesEncrypt.dat" using 1:3 with linespoints lw 2 pt 5 lc rgb "#1f77b4" title "floor", "bench/results/plot-data/threads-AesEncrypt.dat" using 1:2 with linespoints lw 3 pt 7 lc rgb "#d62728" title "library"
set title "AesDecrypt"
plot "bench/results/plot-data/threads-AesDecrypt.dat" using 1:5 with linespoints lw 1 pt 11 lc rgb "#9467bd" title "Crypto++", "bench/results/plot-data/threads-AesDecrypt.dat" using 1:4 with linespoints lw 1 pt 9 lc rgb "#2ca02c" title "Botan 2", "bench/results/plot-data/threads-AesDecrypt.dat" using 1:3 with linespoints lw 2 pt 5 lc rgb "#1f77b4" title "floor", "bench/results/plot-data/threads-AesDecrypt.dat" using 1:2 with linespoints lw 3 pt 7 lc rgb "#d62728" title "library"
set title "Aes256Encrypt"
plot "bench/results/plot-data/threads-Aes256Encrypt.dat" using 1:5 with linespoints lw 1 pt 11 lc rgb "#9467bd" title "Crypto++", "bench/results/plot-data/threads-Aes256Encrypt.dat" using 1:4 with linespoints lw 1 pt 9 lc rgb "#2ca02c" title "Botan 2", "bench/results/plot-data/threads-Aes256Encrypt.dat" using 1:3 with linespoints lw 2 pt 5 lc rgb "#1f77b4" title "floor", "bench/results/plot-data/threads-Aes256Encrypt.dat" using 1:2 with linespoints lw 3 pt 7 lc rgb "#d62728" title "library"
set title "AES256Decrypt"
plot "bench/results/plot-data/threads-AES256Decrypt.dat" using 1:5 with linespoints lw 1 pt 11 lc rgb "#9467bd" title "Crypto++", "bench/results/plot-data/threads-AES256Decrypt.dat" using 1:4 with linespoints lw 1 pt 9 lc rgb "#2ca02c" title "Botan 2", "bench/results/plot-data/threads-AES256Decrypt.dat" using 1:3 with linespoints lw 2 pt 5 lc rgb "#1f77b4" title "floor", "bench/results/plot-data/threads-AES256Decrypt.dat" using 1:2 with linespoints lw 3 pt 7 lc rgb "#d62728" title "library"
set title "Md5Digest"
plot "bench/results/plot-data/threads-Md5Digest.dat" using 1:5 with linespoints lw 1 pt 11 lc rgb "#9467bd" title "Crypto++", "bench/results/plot-data/threads-Md5Digest.dat" using 1:4 with linespoints lw 1 pt 9 lc rgb "#2ca02c" title "Botan 2", "bench/results/plot-data/threads-Md5Digest.dat" using 1:3 with linespoints lw 2 pt 5 lc rgb "#1f77b4" title "floor", "bench/results/plot-data/threads-Md5Digest.dat" using 1:2 with linespoints lw 3 pt 7 lc rgb "#d62728" title "library"
set title "Sha1Digest"
plot "bench/results/plot-data/threads-Sha1Digest.dat" using 1:5 with linespoints lw 1 pt 11 lc rgb "#9467bd" title "Crypto++", "bench/results/plot-data/threads-Sha1Digest.dat" using 1:4 with linespoints lw 1 pt 9 lc rgb "#2ca02c" title "Botan 2", "bench/results/plot-data/threads-Sha1Digest.dat" using 1:3 with linespoints lw 2 pt 5 lc rgb "#1f77b4" title "floor", "bench/results/plot-data/threads-Sha1Digest.dat" using 1:2 with linespoints lw 3 pt 7 lc rgb "#d62728" title "library"
set title "Sha256Encrypt"
plot "bench/results/plot-data/threads-Sha256Encrypt.dat" using 1:5 with linespoints lw 1 pt 11 lc rgb "#9467bd" title "Crypto++", "bench/results/plot-data/threads-Sha256Encrypt.dat" using 1:4 with linespoints lw 1 pt 9 lc rgb "#2ca02c" title "Botan 2", "bench/results/plot-data/threads-Sha256Encrypt.dat" using 1:3 with linespoints lw 2 pt 5 lc rgb "#1f77b4" title "floor", "bench/results/plot-data/threads-Sha256Encrypt.dat" using 1:2 with linespoints lw 3 pt 7 lc rgb "#d62728" title "library"
set title "HmacSHA256Encrypt"
plot "bench/results/plot-data/threads-HmacSHA256Encrypt.dat" using 1:5 with linespoints lw 1 pt 11 lc rgb "#9467bd" title "Crypto++", "bench/results/plot-data/threads-HmacSHA256Encrypt.dat" using 1:4 with linespoints lw 1 pt 9 lc rgb "#2ca02c" title "Botan 2", "bench/results/plot-data/threads-HmacSHA256Encrypt.dat" using 1:3 with linespoints lw 2 pt 5 lc rgb "#1f77b4" title "floor", "bench/results/plot-data/threads-HmacSHA256Encrypt.dat" using 1:2 with linespoints lw 3 pt 7 lc rgb "#d62728" title "library"
set title "RandCode"
plot "bench/results/plot-data/threads-RandCode.dat" using 1:6 with linespoints lw 1 pt 13 lc rgb "#ff7f0e" title "libsodium", "bench/results/plot-data/threads-RandCode.dat" using 1:5 with linespoints lw 1 pt 11 lc rgb "#9467bd" title "Crypto++", "bench/results/plot-data/threads-RandCode.dat" using 1:4 with linespoints lw 1 pt 9 lc rgb "#2ca02c" title "Botan 2", "bench/results/plot-data/threads-RandCode.dat" using 1:3 with linespoints lw 2 pt 5 lc rgb "#1f77b4" title "floor", "bench/results/plot-data/threads-RandCode.dat" using 1:2 with linespoints lw 3 pt 7 lc rgb "#d62728" title "library"
set title "QRCodeEncrypt"
plot "bench/results/plot-data/threads-QRCodeEncrypt.dat" using 1:3 with linespoints lw 2 pt 5 lc rgb "#1f77b4" title "floor", "bench/results/plot-data/threads-QRCodeEncrypt.dat" using 1:2 with linespoints lw 3 pt 7 lc rgb "#d62728" title "library"
set title "QRCodeDecrypt"
plot "bench/results/plot-data/threads-QRCodeDecrypt.dat" using 1:3 with linespoints lw 2 pt 5 lc rgb "#1f77b4" title "floor", "bench/results/plot-data/threads-QRCodeDecrypt.dat" using 1:2 with linespoints lw 3 pt 7 lc rgb "#d62728" title "library"
unset multiplot
