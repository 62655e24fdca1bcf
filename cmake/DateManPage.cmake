# SPDX-License-Identifier: MIT
# Writes the man page IN to OUT with the date and the version of its .TH line set to DATE and
# VERSION.
file(READ ${IN} page)
string(REGEX REPLACE "^(\\.TH [^ ]+ [0-9]+) \"[^\"]*\" \"[^\"]*\""
       "\\1 \"${DATE}\" \"KestroProTool ${VERSION}\"" page "${page}")
file(WRITE ${OUT} "${page}")
