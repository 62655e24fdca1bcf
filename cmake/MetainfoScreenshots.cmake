# SPDX-License-Identifier: MIT
# Writes the AppStream metadata OUT from IN with the screenshots that scripts/screenshots makes,
# as published under the web address URL (AppStream takes pictures from the web only). Without
# URL the metadata is copied as it is, with no screenshots.
# Usage: cmake -DIN=... -DOUT=... [-DURL=https://.../] -P MetainfoScreenshots.cmake
file(READ "${IN}" metainfo)
if(URL)
  string(REGEX REPLACE "/+$" "" base "${URL}")
  string(APPEND base "/")
  set(shots "  <screenshots>\n")
  foreach(shot IN ITEMS
          "main-window-eng|default|Streaming the per-gate energies of a module"
          "main-window-chs|extra|The window in Simplified Chinese"
          "sensitivity-dialog-eng|extra|The sensitivity of every range gate"
          "history-eng|extra|The last five minutes of presence and distance")
    string(REPLACE "|" ";" fields "${shot}")
    list(GET fields 0 name)
    list(GET fields 1 kind)
    list(GET fields 2 caption)
    if(kind STREQUAL "default")
      string(APPEND shots "    <screenshot type=\"default\">\n")
    else()
      string(APPEND shots "    <screenshot>\n")
    endif()
    string(APPEND shots "      <caption>${caption}</caption>\n"
                        "      <image type=\"source\">${base}${name}.png</image>\n"
                        "    </screenshot>\n")
  endforeach()
  string(APPEND shots "  </screenshots>\n")
  string(REPLACE "  <content_rating" "${shots}  <content_rating" metainfo "${metainfo}")
endif()
file(WRITE "${OUT}" "${metainfo}")
