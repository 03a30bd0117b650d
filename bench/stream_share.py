"""Prints the part of a PDF file that is stream data: the bytes between each
"stream" keyword and the "endstream" after it, found by a plain scan (an
estimate: good for the benchmark's outputs, not a parser).  "-" when the
file cannot be read."""
import re
import sys

try:
    data = open(sys.argv[1], 'rb').read()
except (OSError, IndexError):
    print('-')
    sys.exit()
inside, pos = 0, 0
for m in re.finditer(rb'(?<!end)stream(\r\n|\n|\r)', data):
    if m.start() < pos:
        continue
    end = data.find(b'endstream', m.end())
    if end < 0:
        break
    inside += end - m.end()
    pos = end + 9
print('%.0f%%' % (100.0 * inside / max(len(data), 1)))
