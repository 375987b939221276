set terminal png size 1200,440
set datafile missing "-"
set logscale xy
set grid
set key top left
set xlabel "input size (bytes; characters for RandCode)"
set ylabel "time per call (ns, median)"
set output "bench/results/plot-base64.png"
set multiplot layout 1,2 title "Base64: time per call, log axes (2026-12-23)"
set title "Base64Encode"
plot "bench/results/plot-data/Base64Encode.dat" using 1:2 with linespoints lw 3 pt 7 lc rgb "#d62728" title "library", "bench/results/plot-data/Base64Encode.dat" using 1:3 with linespoints lw 2 pt 5 lc rgb "#1f77b4" title "floor", "bench/results/plot-data/Base64Encode.dat" using 1:4 with linespoints lw 1 pt 9 lc rgb "#2ca02c" title "botan", "bench/results/plot-data/Base64Encode.dat" using 1:5 with linespoints lw 1 pt 11 lc rgb "#9467bd" title "cryptopp", "bench/results/plot-data/Base64Encode.dat" using 1:6 with linespoints lw 1 pt 13 lc rgb "#ff7f0e" title "libsodium"
set title "Base64Decode"
plot "bench/results/plot-data/Base64Decode.dat" using 1:2 with linespoints lw 3 pt 7 lc rgb "#d62728" title "library", "bench/results/plot-data/Base64Decode.dat" using 1:3 with linespoints lw 2 pt 5 lc rgb "#1f77b4" title "floor", "bench/results/plot-data/Base64Decode.dat" using 1:4 with linespoints lw 1 pt 9 lc rgb "#2ca02c" title "botan", "bench/results/plot-data/Base64Decode.dat" using 1:5 with linespoints lw 1 pt 11 lc rgb "#9467bd" title "cryptopp", "bench/results/plot-data/Base64Decode.dat" using 1:6 with linespoints lw 1 pt 13 lc rgb "#ff7f0e" title "libsodium"
unset multiplot
set output "bench/results/plot-aes128-text.png"
set multiplot layout 1,2 title "AES-128 text cipher: time per call, log axes (2026-12-23)"
set title "AesEncrypt"
plot "bench/results/plot-data/AesEncrypt.dat" using 1:2 with linespoints lw 3 pt 7 lc rgb "#d62728" title "library", "bench/results/plot-data/AesEncrypt.dat" using 1:3 with linespoints lw 2 pt 5 lc rgb "#1f77b4" title "floor", "bench/results/plot-data/AesEncrypt.dat" using 1:4 with linespoints lw 1 pt 9 lc rgb "#2ca02c" title "botan", "bench/results/plot-data/AesEncrypt.dat" using 1:5 with linespoints lw 1 pt 11 lc rgb "#9467bd" title "cryptopp"
set title "AesDecrypt"
plot "bench/results/plot-data/AesDecrypt.dat" using 1:2 with linespoints lw 3 pt 7 lc rgb "#d62728" title "library", "bench/results/plot-data/AesDecrypt.dat" using 1:3 with linespoints lw 2 pt 5 lc rgb "#1f77b4" title "floor", "bench/results/plot-data/AesDecrypt.dat" using 1:4 with linespoints lw 1 pt 9 lc rgb "#2ca02c" title "botan", "bench/results/plot-data/AesDecrypt.dat" using 1:5 with linespoints lw 1 pt 11 lc rgb "#9467bd" title "cryptopp"
unset multiplot
set output "bench/results/plot-aes256-buffer.png"
set multiplot layout 1,2 title "AES-256 buffer cipher: time per call, log axes (2026-12-23)"
set title "Aes256Encrypt"
plot "bench/results/plot-data/Aes256Encrypt.dat" using 1:2 with linespoints lw 3 pt 7 lc rgb "#d62728" title "library", "bench/results/plot-data/Aes256Encrypt.dat" using 1:3 with linespoints lw 2 pt 5 lc rgb "#1f77b4" title "floor", "bench/results/plot-data/Aes256Encrypt.dat" using 1:4 with linespoints lw 1 pt 9 lc rgb "#2ca02c" title "botan", "bench/results/plot-data/Aes256Encrypt.dat" using 1:5 with linespoints lw 1 pt 11 lc rgb "#9467bd" title "cryptopp"
set title "AES256Decrypt"
plot "bench/results/plot-data/AES256Decrypt.dat" using 1:2 with linespoints lw 3 pt 7 lc rgb "#d62728" title "library", "bench/results/plot-data/AES256Decrypt.dat" using 1:3 with linespoints lw 2 pt 5 lc rgb "#1f77b4" title "floor", "bench/results/plot-data/AES256Decrypt.dat" using 1:4 with linespoints lw 1 pt 9 lc rgb "#2ca02c" title "botan", "bench/results/plot-data/AES256Decrypt.dat" using 1:5 with linespoints lw 1 pt 11 lc rgb "#9467bd" title "cryptopp"
unset multiplot
set output "bench/results/plot-digests.png"
set multiplot layout 1,3 title "Digests: time per call, log axes (2026-12-23)"
set title "Md5Digest"
plot "bench/results/plot-data/Md5Digest.dat" using 1:2 with linespoints lw 3 pt 7 lc rgb "#d62728" title "library", "bench/results/plot-data/Md5Digest.dat" using 1:3 with linespoints lw 2 pt 5 lc rgb "#1f77b4" title "floor", "bench/results/plot-data/Md5Digest.dat" using 1:4 with linespoints lw 1 pt 9 lc rgb "#2ca02c" title "botan", "bench/results/plot-data/Md5Digest.dat" using 1:5 with linespoints lw 1 pt 11 lc rgb "#9467bd" title "cryptopp"
set title "Sha1Digest"
plot "bench/results/plot-data/Sha1Digest.dat" using 1:2 with linespoints lw 3 pt 7 lc rgb "#d62728" title "library", "bench/results/plot-data/Sha1Digest.dat" using 1:3 with linespoints lw 2 pt 5 lc rgb "#1f77b4" title "floor", "bench/results/plot-data/Sha1Digest.dat" using 1:4 with linespoints lw 1 pt 9 lc rgb "#2ca02c" title "botan", "bench/results/plot-data/Sha1Digest.dat" using 1:5 with linespoints lw 1 pt 11 lc rgb "#9467bd" title "cryptopp"
set title "Sha256Encrypt"
plot "bench/results/plot-data/Sha256Encrypt.dat" using 1:2 with linespoints lw 3 pt 7 lc rgb "#d62728" title "library", "bench/results/plot-data/Sha256Encrypt.dat" using 1:3 with linespoints lw 2 pt 5 lc rgb "#1f77b4" title "floor", "bench/results/plot-data/Sha256Encrypt.dat" using 1:4 with linespoints lw 1 pt 9 lc rgb "#2ca02c" title "botan", "bench/results/plot-data/Sha256Encrypt.dat" using 1:5 with linespoints lw 1 pt 11 lc rgb "#9467bd" title "cryptopp"
unset multiplot
set output "bench/results/plot-hmac.png"
set multiplot layout 1,1 title "HMAC-SHA256: time per call, log axes (2026-12-23)"
set title "HmacSHA256Encrypt"
plot "bench/results/plot-data/HmacSHA256Encrypt.dat" using 1:2 with linespoints lw 3 pt 7 lc rgb "#d62728" title "library", "bench/results/plot-data/HmacSHA256Encrypt.dat" using 1:3 with linespoints lw 2 pt 5 lc rgb "#1f77b4" title "floor", "bench/results/plot-data/HmacSHA256Encrypt.dat" using 1:4 with linespoints lw 1 pt 9 lc rgb "#2ca02c" title "botan", "bench/results/plot-data/HmacSHA256Encrypt.dat" using 1:5 with linespoints lw 1 pt 11 lc rgb "#9467bd" title "cryptopp"
unset multiplot
set output "bench/results/plot-codes.png"
set multiplot layout 1,2 title "Random codes and the QR-code token: time per call, log axes (2026-12-23)"
set title "RandCode"
plot "bench/results/plot-data/RandCode.dat" using 1:2 with linespoints lw 3 pt 7 lc rgb "#d62728" title "library", "bench/results/plot-data/RandCode.dat" using 1:3 with linespoints lw 2 pt 5 lc rgb "#1f77b4" title "floor", "bench/results/plot-data/RandCode.dat" using 1:4 with linespoints lw 1 pt 13 lc rgb "#ff7f0e" title "libsodium"
set title "QRCodeEncrypt"
plot "bench/results/plot-data/QRCodeEncrypt.dat" using 1:2 with linespoints lw 3 pt 7 lc rgb "#d62728" title "library", "bench/results/plot-data/QRCodeEncrypt.dat" using 1:3 with linespoints lw 2 pt 5 lc rgb "#1f77b4" title "floor", "bench/results/plot-data/QRCodeEncrypt.dat" using 1:4 with linespoints lw 1 pt 4 lc rgb "#17becf" title "floor-two-draws"
unset multiplot
