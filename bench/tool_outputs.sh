#!/bin/bash
# Runs two builds' kiosk-circuit and kiosk-pack over the same broad set of
# invocations (every command's --help, usage errors of each kind, unreadable
# and refused files, outputs to /dev/full, normal runs over the fixtures and
# the demo circuit) and reports every difference in stdout, stderr, exit
# status or the files written. For a change that must keep the tools'
# outputs byte for byte.
#
#   bench/tool_outputs.sh BEFORE_BUILD_DIR AFTER_BUILD_DIR [SOURCE_DIR]
#
# Exits 1 when any output differs.
set -u
B=$(realpath "$1"); A=$(realpath "$2"); SRC=$(realpath "${3:-$(dirname "$0")/..}")
W=$(mktemp -d); trap 'rm -rf "$W"' EXIT
FIX=$SRC/tests/circuit/fixtures
DEMO=$SRC/circuits/demo.pkl
PIN=$(grep -o 'KIOSK_DEMO_PIN[^0-9]*[0-9]\{16\}' -r $SRC/CMakeLists.txt | grep -o '[0-9]\{16\}' | head -1)
mkdir -p $W/data; cd $W/data
printf 'garbage' > garbage.pkl; : > empty.pkl; mkdir -p adir
$B/kiosk-circuit export $DEMO -o demo.aag
$B/kiosk-circuit export $DEMO -o demo.aig
$B/kiosk-circuit export $DEMO -o demo.blif
$B/kiosk-circuit pin 0000000000000042 -o p42.pkl
$B/kiosk-circuit pin 0000000000000042 --hardened --rounds 3 -o h42.pkl
printf 'aag 2 1 0 2 1\n2\n4\n5\n4 2 3\n' > two.aag
printf '%s\n0000000000000001\n\nx\n12\n' "$PIN" > pins.txt
n=0; fails=0
# run TOOL STDIN ARGS...: both builds' TOOL in copies of the data folder;
# OUT=/dev/full before it sends standard output there.
run() {
  local tool=$1 input=$2; shift 2
  n=$((n+1)); touch $W/B.$n.stdout
  for side in B A; do
    local dir; [ $side = B ] && dir=$B || dir=$A
    local bin=$dir/$tool; [ -x $bin ] || bin=$dir/tools/circuit_cli/$tool
    local o=$W/$side.$n
    mkdir -p $o; (cd $o && cp -r $W/data/. . && $bin "$@" < $input > ${OUT:-$o/stdout} 2> $o/stderr; echo $? > $o/status; touch $o/stdout)
    (cd $o && for f in $(ls | grep -v '^stdout$\|^stderr$\|^status$\|^files$\|^adir$'); do
       cmp -s $f $W/data/$f || md5sum $f; done > files; rm -rf $o/adir $(ls | grep -v '^stdout$\|^stderr$\|^status$\|^files$'))
  done
  for f in stdout stderr status files; do
    if ! cmp -s $W/B.$n/$f $W/A.$n/$f; then
      fails=$((fails+1)); echo "DIFF #$n $f: $tool $*"; diff <(head -c 2000 $W/B.$n/$f) <(head -c 2000 $W/A.$n/$f) | head -8
    fi
  done
}
C=kiosk-circuit
N=/dev/null
run $C $N; run $C $N --help; run $C $N -h; run $C $N help; run $C $N --version; run $C $N frob; run $C $N --frob
OUT=/dev/full run $C $N --help; 
for cmd in check pin convert eval dot pack import export solve; do
  run $C $N $cmd --help; run $C $N $cmd -h; run $C $N $cmd; run $C $N $cmd --frob; run $C $N $cmd a b c d
  run $C $N $cmd --frob --help; run $C $N $cmd x --help --frob; run $C $N $cmd -- --help
  run $C $N $cmd missing.pkl; run $C $N $cmd adir; run $C $N $cmd garbage.pkl; run $C $N $cmd empty.pkl
  run $C $N $cmd -o; run $C $N $cmd -o a -o b x
done
# help to a full stdout
for cmd in check pin convert eval dot pack import export solve; do
  n=$((n+1)); for side in B A; do dir=$B; [ $side = A ] && dir=$A; mkdir -p $W/$side.$n; $dir/$C $cmd --help > /dev/full 2> $W/$side.$n/stderr; echo $? > $W/$side.$n/status; done
  for f in stderr status; do cmp -s $W/B.$n/$f $W/A.$n/$f || { fails=$((fails+1)); echo "DIFF #$n $f: $cmd --help >/dev/full"; }; done
done
# option values
run $C $N check $DEMO --solve-time soon; run $C $N check $DEMO --solve-time 0; run $C $N check $DEMO --solve-time -1; run $C $N check $DEMO --solve-time 1e3; run $C $N check $DEMO --solve-time
run $C $N pin 12; run $C $N pin 0000000000000042; run $C $N pin 0000000000000042 --rounds 3; run $C $N pin 0000000000000042 --hardened --rounds 0
run $C $N pin 0000000000000042 --hardened --rounds 28; run $C $N pin 0000000000000042 --hardened --rounds 27; run $C $N pin 0000000000000042 --hardened
run $C $N pin 0000000000000042 --protocol 5; run $C $N pin 0000000000000042 --protocol 0; run $C $N pin 0000000000000042 --protocol 4 -o /dev/full
run $C $N pin 0000000000000042 --protocol 0 -o /dev/full; run $C $N pin 0000000000000042 --protocol x; run $C $N pin 0000000000000042 --protocol 2 --protocol 3
run $C $N pin 0000000000000042 --protocol 2 -o out.pkl; run $C $N pin +000000000000042
for f in $FIX/*.pkl $DEMO; do
  run $C $N check $f --solve-time 2; run $C $N convert $f --protocol 0; run $C $N dot $f; run $C $N eval $f $PIN 0000000000000001 12 x
  run $C $N pack $f; run $C $N pack $f --bare; run $C $N export $f -o x.aag; run $C $N export $f --format blif -o -
done
run $C $N eval $DEMO; run $C pins.txt eval $DEMO; run $C pins.txt eval -; run $C $DEMO eval - $PIN; run $C $N eval $DEMO $PIN -o x
OUT=/dev/full run $C pins.txt eval $DEMO; OUT=/dev/full run $C $N eval $DEMO $PIN
run $C $N convert $DEMO -o /dev/full; run $C $N convert $DEMO --protocol 2 -o c.pkl; run $C $DEMO convert - --protocol 0
run $C $N dot $DEMO -o /dev/full; run $C $N dot $DEMO -o d.dot
run $C $N pack $DEMO -o /dev/full; run $C $N pack $DEMO --pad 10; run $C $N pack $DEMO --pad 1073741825; run $C $N pack $DEMO --pad x
run $C $N pack $DEMO --text; run $C $N pack $DEMO --text --pad 3; run $C $N pack garbage.pkl --text; run $C $N pack garbage.pkl --text --force
run $C $N pack garbage.pkl --force; run $C $N pack $DEMO --image img.bin; run $C $N pack $DEMO --image img.bin --unpack-at-start
run $C $N pack $DEMO --image img.bin --replay-gates 1; run $C $N pack $DEMO --image img.bin --replay-gates 0; run $C $N pack $DEMO --image /dev/full
run $C $N pack $FIX/circuit_dict_default_p2.pkl; run $C $N pack $FIX/circuit_dict_default_p2.pkl --force --image img.bin
run $C $N import demo.aag; run $C $N import demo.aig --protocol 0; run $C $N import demo.blif --protocol 0; run $C $N import two.aag --protocol 0
run $C $N import two.aag --output 1 --protocol 0; run $C $N import two.aag --output 7 --protocol 0; run $C $N import garbage.pkl --protocol 0; run $C $N import demo.aag -o /dev/full
run $C demo.aag import - --protocol 0
run $C $N export $DEMO; run $C $N export $DEMO -o x.foo; run $C $N export $DEMO -o - ; run $C $N export $DEMO -o - --format foo; run $C $N export $DEMO -o - --format aag --inputs 0
run $C $N export $DEMO -o - --format aag --inputs 65; run $C $N export $DEMO -o - --format aag --inputs 3; run $C $N export $DEMO -o - --format aag --inputs 64; run $C $N export $DEMO -o /dev/full --format blif
run $C $N export p42.pkl -o - --format aag --inputs 2; run $C $N export $FIX/circuit_dict_default_p2.pkl -o - --format aag
run $C $N solve $DEMO; run $C $N solve $DEMO --max 0; run $C $N solve $DEMO --max 1; run $C $N solve p42.pkl --expect 0000000000000042; run $C $N solve p42.pkl --expect 0000000000000041
run $C $N solve p42.pkl --expect 12; run $C $N solve p42.pkl --time-limit x; run $C $N solve p42.pkl --time-limit 30 --progress; OUT=/dev/full run $C $N solve p42.pkl; run $C $N solve h42.pkl --time-limit 30
run $C $N solve $FIX/circuit_dict_default_p2.pkl; run $C $N solve garbage.pkl
P=kiosk-pack
run $P $N; run $P $N --help; run $P $N $DEMO; run $P $N $DEMO --bare; run $P $N --frob; run $P $N missing.pkl; run $P $N $DEMO -o /dev/full; run $P $N garbage.pkl
run $P $N $DEMO --image img.bin; run $P $DEMO -
echo "invocations: $n, differing outputs: $fails"
[ "$fails" -eq 0 ]
