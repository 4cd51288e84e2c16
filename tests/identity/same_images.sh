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
exit $status
