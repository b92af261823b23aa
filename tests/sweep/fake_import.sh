#!/bin/sh
# fake_import.sh MODE --report R FILE: stands in for kelmhost import in the
# checks of sweep_one.cmake itself, one way of ending per MODE.
mode=$1
report=$3
end_line="end result 8: records: 1 start, 2 layer, 3 element; elements: 3 segment"
case $mode in
ok)         echo "$end_line"; echo report > "$report" ;;
refused)    echo report > "$report"
            echo "kelmhost import: error: the plug-in refused $4 (start result 9): The drawing has no entities" >&2
            exit 1 ;;
refused_no_report)
            echo "kelmhost import: error: the plug-in refused $4 (start result 9): The drawing has no entities" >&2
            exit 1 ;;
crash)      echo report > "$report"; kill -SEGV $$ ;;
sanitizer)  echo "$end_line"; echo report > "$report"
            echo "dxf_convert.cpp:10:5: runtime error: signed integer overflow" >&2 ;;
leak)       echo "$end_line"; echo report > "$report"
            echo "==1==ERROR: LeakSanitizer: detected memory leaks" >&2 ;;
no_report)  echo "$end_line" ;;
empty_report) echo "$end_line"; : > "$report" ;;
cut_short)  echo "element code 1 member 0"; echo report > "$report" ;;
failed)     echo report > "$report"
            echo "kelmhost import: error: the import of $4 failed: out of memory" >&2
            exit 1 ;;
usage)      echo "kelmhost import: missing FILE" >&2; exit 2 ;;
esac
