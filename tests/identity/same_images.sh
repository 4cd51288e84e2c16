#!/bin/bash
# Makes images of several source trees under many option sets with two
# builds of the program (a reference and a candidate) and compares images,
# messages and exit statuses byte for byte, with the clock fixed.
#
#   tests/identity/same_images.sh REFERENCE_BINARY CANDIDATE_BINARY
set -eu
ref=$(realpath "$1")
new=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/quorvel-identity-XXXXXX)
trap 'rm -rf "$work"' EXIT
cc -O2 -shared -fPIC -o "$work/fixed_time.so" "$here/fixed_time.c"

# The source tree: files of several sizes, long and clashing names, a deep
# chain (relocation), links, a hard link, an empty file and a sort list.
t="$work/tree"
mkdir -p "$t/docs/sub" "$t/bin" "$t/a/b/c/d/e/f/g/h/i/j" "$t/Long Names"
printf 'hello\n' > "$t/docs/readme.txt"
head -c 70000 /dev/zero | tr '\0' 'x' > "$t/docs/big.dat"
head -c 2048 /dev/zero > "$t/docs/sub/exact.bin"
: > "$t/docs/empty"
printf 'deep\n' > "$t/a/b/c/d/e/f/g/h/i/j/deep.txt"
for n in 1 2 3 4 5; do printf "$n" > "$t/Long Names/a very long file name number $n.text"; done
printf 'x' > "$t/bin/tool.sh"; chmod 755 "$t/bin/tool.sh"
ln -s ../docs/readme.txt "$t/bin/link"
ln "$t/docs/readme.txt" "$t/bin/hard"
printf '%s\n' "$t/docs/big.dat 10" "$t/bin/* 5" > "$work/sort.txt"
find "$t" -exec touch -h -d '2024-02-03 04:05:06' {} +

status=0
check() {
  name=$1; shift
  for which in ref new; do
    bin=$ref; [ $which = new ] && bin=$new
    rm -rf "$work/$which"; mkdir "$work/$which"
    set +e
    # The same output name for both: the command line is recorded in the image.
    (cd "$work/$which" && TZ=UTC LD_PRELOAD="$work/fixed_time.so" exec -a quorvel "$bin" -o image.iso "$@" \
       >"$work/$which.out" 2>"$work/$which.err.raw")
    echo $? > "$work/$which.status"
    set -e
    grep -v '^Max brk space used' "$work/$which.err.raw" > "$work/$which.err" || true
  done
  for part in status out err; do
    if ! cmp -s "$work/ref.$part" "$work/new.$part"; then
      echo "DIFFERENT $part: $name"; diff "$work/ref.$part" "$work/new.$part" | head -5; status=1
    fi
  done
  if [ "$(ls "$work/ref")" != "$(ls "$work/new")" ]; then echo "DIFFERENT files: $name"; status=1; fi
  for image in $(ls "$work/ref"); do
    if ! cmp "$work/ref/$image" "$work/new/$image"; then echo "DIFFERENT image: $name"; status=1; fi
  done
  echo "checked: $name"
}

# One run first, so that reading the files has updated their access times
# before the compared runs record them.
"$ref" -quiet -R -o "$work/warm.iso" "$t" 2>/dev/null; rm -f "$work/warm.iso"

check plain "$t"
check level1 -iso-level 1 "$t"
check level2 -iso-level 2 "$t"
check level3 -iso-level 3 "$t"
check level4-bad -iso-level 4 "$t"
check relaxed -l -allow-lowercase -allow-multidot -d -N "$t"
check rock -R "$t"
check rational-joliet -r -J "$t"
check joliet-long -J -joliet-long -R "$t"
check trans-table -R -T "$t"
check relocation-hidden -R -hide-rr-moved "$t"
check deep-D -R -D "$t"
check graft -R -J -graft-points docs/new=$t/docs tools=$t/bin "$t/Long Names"
check graft-made -R -J -T -graft-points ./x/../y//z/./w/=$t/docs x/q/=$t/bin X/r=$t/docs/readme.txt "$t/Long Names"
check graft-made-debug -R -D -debug -graft-points a/b/c/d/e/f/g/h/i/j/=$t/bin a/b/x=$t/docs/readme.txt
check graft-made-deep -R -D -graft-points "$(printf 'level/%.0s' $(seq 1 3000))file=$t/docs/readme.txt"
check graft-too-deep -R -graft-points a/b/c/d/e/f/g/h/i/j/k/=$t/bin
check sort -R -sort "$work/sort.txt" "$t"
check split -R -J -split-output "$t"
check no-pad -r -no-pad "$t"
check cache-inodes -R -cache-inodes -sort "$work/sort.txt" "$t"
check verbose -R -J -v -v -v "$t"
check gui -R -gui "$t"
check session -R -C 0,1000 "$t"
check failing-path -R "$t/missing"

# Boot areas (the system area and its padding), UDF beside the other trees,
# hidden parts, a previous session and a session beyond 4 GiB, on a tree
# with a directory of several sectors and a wide level. UDF records times
# the preloaded clock does not fix: SOURCE_DATE_EPOCH fixes them.
mkdir -p "$t/boot"
head -c 4096 /dev/zero | tr '\0' 'b' > "$t/boot/boot.img"
head -c 32768 /dev/zero | tr '\0' 'g' > "$work/generic.bin"
head -c 512 /dev/zero | tr '\0' 'm' > "$work/mbr.bin"
head -c 8192 /dev/zero | tr '\0' 's' > "$work/sparc.img"
for n in $(seq 1 300); do printf "$n" > "$t/docs/sub/file-with-a-longer-name-$n.txt"; done
for n in $(seq 1 40); do mkdir -p "$t/many/dir$n"; done
find "$t" -exec touch -h -d '2024-02-03 04:05:06' {} +
"$ref" -quiet -R -J -o "$work/previous.iso" "$t" 2>/dev/null
export SOURCE_DATE_EPOCH=1700000000
check udf -udf -R -J "$t"
check udf-only -udf "$t"
check hide-joliet -R -J -hide-joliet docs -hide bin "$t"
check eltorito -R -J -b boot/boot.img -no-emul-boot -boot-load-size 4 -boot-info-table "$t"
check generic-boot -R -G "$work/generic.bin" "$t"
check hybrid-mbr -R -J -b boot/boot.img -no-emul-boot -isohybrid-mbr "$work/mbr.bin" "$t"
check sparc-generic -R -G "$work/generic.bin" -sparc-boot "$work/sparc.img" "$t"
check previous-session -R -J -M "$work/previous.iso" -C 0,2000 "$t"
check far-session -R -J -C 0,3000000 "$t"
check print-size -R -J -print-size "$t"
# The HFS hybrid volume: names, dates, partitions and Finder details.
check hfs -hfs "$t"
check hfs-rock-joliet -hfs -R -J -probe -mac-name "$t"
check hfs-part -hfs -part -no-desktop -icon-position -hfs-volid "Mac Volume" -hfs-bless docs "$t"

# Identical contents (-optimize): copies in other directories, equal sizes
# with other contents, sizes no other file has, a hard link to a copy, empty
# files, and files of several read chunks; placement sorted, verbose, sized
# only, and with UDF.
c="$work/copies"
mkdir -p "$c/a" "$c/b/deeper" "$c/c"
head -c 70000 /dev/urandom > "$c/a/one.bin"
cp "$c/a/one.bin" "$c/b/one-copy.bin"
cp "$c/a/one.bin" "$c/b/deeper/one-again.bin"
head -c 70000 /dev/urandom > "$c/a/two.bin"
head -c 12345 /dev/urandom > "$c/a/unique.bin"
head -c 3000000 /dev/urandom > "$c/c/large.bin"
cp "$c/c/large.bin" "$c/a/large-copy.bin"
head -c 3000001 /dev/urandom > "$c/c/large-unique.bin"
ln "$c/b/one-copy.bin" "$c/c/hard"
: > "$c/a/empty"; : > "$c/c/empty"
for n in 1 2 3; do printf 'x' > "$c/c/x$n"; done
printf '%s\n' "$c/c/* 10" > "$work/copies-sort.txt"
find "$c" -exec touch -h -d '2024-02-03 04:05:06' {} +
"$ref" -quiet -R -optimize -o "$work/warm.iso" "$c" 2>/dev/null; rm -f "$work/warm.iso"
check optimize -R -J -optimize "$c"
check optimize-main-tree -R -J -optimize "$t"
check optimize-sort -R -optimize -sort "$work/copies-sort.txt" "$c"
check optimize-verbose -R -optimize -v -v -v "$c"
check optimize-print-size -R -optimize -print-size "$c"
check optimize-udf -udf -R -J -optimize "$c"
exit $status
