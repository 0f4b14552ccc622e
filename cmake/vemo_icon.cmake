# Draws the program's 32x32 icon and writes it as the icon resources of an .rc
# fragment (run with cmake -P, OUT = the file to write). The picture: a deep
# blue disc with a four-pointed light star, on a transparent background.
if(NOT OUT)
  message(FATAL_ERROR "OUT is not set")
endif()

set(size 32)
set(words "")
# 32-bit pixels, bottom row first; each pixel is two little-endian words
# (green << 8 | blue, alpha << 8 | red).
foreach(row RANGE 31)
  math(EXPR y "31 - ${row}")
  foreach(x RANGE 31)
    # Distances from the centre (15.5, 15.5), doubled to stay in integers.
    math(EXPR dx "2 * ${x} - 31")
    math(EXPR dy "2 * ${y} - 31")
    math(EXPR r2 "${dx} * ${dx} + ${dy} * ${dy}")
    if(dx LESS 0)
      math(EXPR ax "0 - ${dx}")
    else()
      set(ax ${dx})
    endif()
    if(dy LESS 0)
      math(EXPR ay "0 - ${dy}")
    else()
      set(ay ${dy})
    endif()
    math(EXPR prod "${ax} * ${ay}")
    math(EXPR sum "${ax} + ${ay}")
    if(r2 GREATER 900)
      set(b 0)
      set(g 0)
      set(r 0)
      set(a 0)
    elseif((prod LESS 24 AND sum LESS 26) OR sum LESS 8)
      # The star: thin arms along the axes and a bright core.
      set(b 200)
      set(g 245)
      set(r 255)
      set(a 255)
    elseif(r2 GREATER 780)
      set(b 255)
      set(g 160)
      set(r 90)
      set(a 255)
    else()
      math(EXPR b "160 - ${r2} / 12")
      set(g 40)
      set(r 30)
      set(a 255)
    endif()
    math(EXPR w1 "${g} * 256 + ${b}" OUTPUT_FORMAT HEXADECIMAL)
    math(EXPR w2 "${a} * 256 + ${r}" OUTPUT_FORMAT HEXADECIMAL)
    string(APPEND words "${w1}, ${w2}, ")
  endforeach()
  string(APPEND words "\n  ")
endforeach()

# Header: 40-byte BITMAPINFOHEADER (height doubled for the mask), then the
# pixels, then an all-clear AND mask of 32 rows of 4 bytes.
set(header "40, 0, 32, 0, 64, 0, 1, 32, 0, 0, 4224, 0, 0, 0, 0, 0, 0, 0, 0, 0")
string(REPEAT "0, " 63 mask)
string(APPEND mask "0")

file(WRITE ${OUT}
"// Written by cmake/vemo_icon.cmake at build time.
1 14 BEGIN 0, 1, 1, 0x2020, 0, 1, 32, 4264, 0, 1 END
1 3 BEGIN
  ${header},
  ${words}${mask}
END
")
