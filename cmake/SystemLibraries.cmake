# System libraries outside Windows' KnownDLLs list (version, wininet, bcrypt,
# comctl32) are found by the DLL search order, whose first place is the
# program's own folder. A program importing one of them statically would load
# a file of that name planted beside it (say beside a downloaded setup.exe)
# before any of its code runs, and elevated. The shipped programs therefore
# link them delay-loaded: the library is loaded at its first call, which comes
# after the entry routine has restricted the search to the system folder
# (win/SystemDlls.h). tests/setup/check-static-imports.sh keeps the rule.

# The names MinGW's import library lib<name>.a gives the library's exports:
# decorated as the compiler calls them (Name@8 on i686), or as the library
# exports them (undecorated).
function(ozvik_system_library_names name decorated out_var)
  find_library(OZVIK_IMPORT_LIBRARY_${name} NAMES lib${name}.a REQUIRED)
  execute_process(COMMAND ${CMAKE_NM} ${OZVIK_IMPORT_LIBRARY_${name}} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
  # i686 symbols carry a leading underscore of their own: __imp__Name@8.
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(prefix "__imp__")
  else()
    set(prefix "__imp_")
  endif()
  string(REGEX MATCHALL " I ${prefix}[^\n]+" lines "${symbols}")
  set(names)
  foreach(line ${lines})
    string(REPLACE " I ${prefix}" "" export "${line}")
    if(NOT decorated)
      string(REGEX REPLACE "@[0-9]+$" "" export "${export}")
    endif()
    list(APPEND names "${export}")
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(${out_var} ${names} PARENT_SCOPE)
endfunction()

# ozvik_delay_import(VAR name): VAR is what to link for the system library
# name.dll delay-loaded: a delay-import library made with dlltool when the
# build is configured, and before it a linker script that asks for every
# function's loading stub. A call through a dllimport declaration (wininet.h,
# commctrl.h) names only the function's table entry, which starts out
# pointing at that stub; without the request this ld keeps the entry but
# drops the stub, and the entry holds 0.
function(ozvik_delay_import out_var name)
  set(folder ${CMAKE_BINARY_DIR}/delay-import)
  set(library ${folder}/lib${name}-delay.a)
  set(stubs ${folder}/${name}-stubs.ld)
  if(NOT EXISTS ${library} OR NOT EXISTS ${stubs})
    ozvik_system_library_names(${name} TRUE names)
    # The stubs' symbols: _Name@8 on i686, Name on x86_64.
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      list(TRANSFORM names PREPEND "_" OUTPUT_VARIABLE symbols)
    else()
      set(symbols ${names})
    endif()
    list(TRANSFORM symbols PREPEND "\"")
    list(TRANSFORM symbols APPEND "\"")
    list(JOIN symbols " " symbols)
    file(WRITE ${stubs} "EXTERN(${symbols})\n")
    list(JOIN names "\n" exports)
    file(WRITE ${folder}/${name}.def "LIBRARY ${name}.dll\nEXPORTS\n${exports}\n")
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      set(machine i386)
    else()
      set(machine i386:x86-64)
    endif()
    # --kill-at: the library exports Name, which the compiler calls as Name@8.
    execute_process(COMMAND ${CMAKE_DLLTOOL} -m ${machine} -k -d ${folder}/${name}.def -y ${library}
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
  set(${out_var} ${stubs} ${library} PARENT_SCOPE)
endfunction()
