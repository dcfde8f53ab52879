#!/bin/bash
# zorvexd_run.sh - download benchmark of zorvexd against the local INN:
# posts N MB of multipart yEnc, downloads it with "zorvexd -auto -autoexit"
# for each --pipeline value and with nzbget for each --nzbget connection
# count, checks every file by sha256 and prints one table of wall and CPU
# seconds and MB/s with each row's ratio to "nzbget 4 conn".  The work is
# done by zorvexd_run.py beside this script; --help lists the options
# (--mb N, default 300).
exec python3 "$(dirname "$0")/zorvexd_run.py" "$@"
