# Fails when code on a path that decides a result calls the C library's
# elementary functions: their last bits differ between glibc and the Windows
# runtimes, so such a call would make the same seed a different planet on
# each. Those paths take them from geom/fmath.hpp instead.
#
#   cmake -DNM=<nm> -DFILES=<libraries, |-separated> -DOBJECTS=<objects, |-separated>
#         -DOBJECT_PATTERN=<regex of the objects to check> -P check_math_symbols.cmake
#
# Only functions exact on every platform may stay: the square root, the
# roundings toward an integer that do not round halves (MinGW's roundf rounds
# 0.49999997f up) and fmod, and the sign and magnitude helpers.

cmake_minimum_required(VERSION 3.25)

set(math_names
  sin cos tan asin acos atan atan2 sinh cosh tanh asinh acosh atanh sincos
  exp exp2 exp10 expm1 log log2 log10 log1p logb ilogb pow hypot cbrt
  erf erfc lgamma tgamma j0 j1 jn y0 y1 yn
  round lround llround rint lrint llrint nearbyint remainder remquo fma
  ldexp frexp scalbn scalbln modf fdim
  sqrt floor ceil trunc fmod fabs copysign fmin fmax)
set(allowed sqrt floor ceil trunc fmod fabs copysign fmin fmax)

set(pattern "")
foreach(name IN LISTS math_names)
  list(APPEND pattern "${name}" "${name}f" "${name}l" "__${name}_finite" "__${name}f_finite")
endforeach()
set(allowed_symbols "")
foreach(name IN LISTS allowed)
  list(APPEND allowed_symbols "${name}" "${name}f")
endforeach()

string(REPLACE "|" ";" FILES "${FILES}")
string(REPLACE "|" ";" OBJECTS "${OBJECTS}")
list(FILTER OBJECTS INCLUDE REGEX "${OBJECT_PATTERN}")
list(APPEND FILES ${OBJECTS})

set(found "")
foreach(file IN LISTS FILES)
  execute_process(COMMAND "${NM}" -u "${file}" OUTPUT_VARIABLE out RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} -u ${file} failed: ${err}")
  endif()
  string(REPLACE "\n" ";" lines "${out}")
  set(member "${file}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^(.+):$")
      set(member "${file}(${CMAKE_MATCH_1})")
    elseif(line MATCHES "^[ \t]*U[ \t]+([A-Za-z0-9_]+)")
      # MinGW's and glibc's symbols alike; a versioned one loses its @GLIBC tag.
      string(REGEX REPLACE "@.*" "" symbol "${CMAKE_MATCH_1}")
      if(symbol IN_LIST pattern AND NOT symbol IN_LIST allowed_symbols)
        list(APPEND found "${member}: ${symbol}")
      endif()
    endif()
  endforeach()
endforeach()

if(found)
  list(JOIN found "\n  " listing)
  message(FATAL_ERROR "C library elementary functions on a deciding path (use geom/fmath.hpp):\n  ${listing}")
endif()
list(LENGTH FILES count)
message(STATUS "${count} libraries and objects call no C library elementary function")
