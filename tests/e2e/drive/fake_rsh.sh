#!/bin/sh
# A remote shell for the tests: takes "[-l USER] HOST COMMAND" as ssh does,
# records them in $DRIVE_RSH_LOG, and starts the test drive server here
# instead of COMMAND on HOST, with the arguments in $DRIVE_SERVER_ARGS.
if [ -n "$DRIVE_RSH_LOG" ]; then printf '%s\n' "$*" >> "$DRIVE_RSH_LOG"; fi
exec /usr/bin/python3 "$(dirname "$0")/drive_server.py" $DRIVE_SERVER_ARGS
