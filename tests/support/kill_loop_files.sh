# The files the kill -9 loops build, in bash (sourced, with $length set to the
# pixel bytes of one texture).

le16() { printf "$(printf '\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $(($1 >> 16 & 65535)); }
filler() { head -c "$1" /dev/zero | tr '\0' '\356'; }
# Random pixels without a "P", so that no stray "PCD9" is ever scanned.
pixels() { head -c "$length" /dev/urandom | tr 'P' 'Q' >"$1"; }
# A 1024 x 1024 DDS file of one level: "DDS ", the 124-byte header with
# FOURCC, then the pixels in the file DATA.
dds() {
  local fourcc=$1 data=$2
  {
    printf 'DDS '; le32 124; le32 4103; le32 1024; le32 1024; le32 "$length"; le32 0; le32 1
    head -c 44 /dev/zero
    le32 32; le32 4; printf '%s' "$fourcc"
    head -c 40 /dev/zero
    cat "$data"
  }
}
# A resource header of a 1024 x 1024 DXT1 texture of $length bytes.
dxt1_header() { printf 'PCD9DXT1'; le32 "$length"; le32 0; le16 1024; le16 1024; le32 0; }
