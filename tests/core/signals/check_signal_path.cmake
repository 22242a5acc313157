# The SIGALRM path runs in signal context: the dispatchers, the alarm clock,
# hold and release, the registry's shared helpers, the timer queue and
# driver, and the timer clock. None of their objects may call the allocator
# or take a lock. Run as: cmake -DNM=<nm> -DOBJECTS=<a|b|...> -P <this file>
set(path_files
  core/signals/signal_dispatch.cpp
  core/signals/alarm_clock.cpp
  core/signals/signal_modify.cpp
  core/signals/signal_state.cpp
  core/signals/signal_install.cpp
  core/timers/timer_queue.cpp
  core/timers/timer_alarm.cpp)
set(forbidden
  "^(malloc|calloc|realloc|free|aligned_alloc|posix_memalign|memalign|valloc|strdup|slalloc)$"
  "^_Zn[wa]"            # operator new, new[]
  "^_Zd[la]"            # operator delete, delete[]
  "^pthread_(mutex|rwlock|spin|cond)_"
  "^(sem_wait|sem_timedwait|sltsmna|sltsmda|__cxa_guard_acquire)$")

string(REPLACE "|" ";" objects "${OBJECTS}")
set(failures "")
foreach(file ${path_files})
  set(found "")
  foreach(obj ${objects})
    if(obj MATCHES "/${file}\\.o(bj)?$")
      set(found ${obj})
    endif()
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "no object for ${file} among the library's objects")
  endif()
  execute_process(COMMAND ${NM} -u ${found} OUTPUT_VARIABLE undefined RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${found}")
  endif()
  string(REPLACE "\n" ";" lines "${undefined}")
  foreach(line ${lines})
    string(STRIP "${line}" line)
    string(REGEX REPLACE "^U[ \t]+" "" symbol "${line}")
    foreach(pattern ${forbidden})
      if(symbol MATCHES "${pattern}")
        list(APPEND failures "${file}: ${symbol}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "the signal path calls the allocator or takes a lock:\n  ${text}")
endif()
message(STATUS "signal path: ${path_files} reference no allocator and no lock")
