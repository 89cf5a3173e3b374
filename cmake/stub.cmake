# The stub: a CRT-free Win32 GUI program. Its code also goes, as one object library, into the
# in-process test programs, so that they test exactly what the product carries.

set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)

set(SFX_GENERATED ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${SFX_GENERATED})
add_custom_command(
    OUTPUT ${SFX_GENERATED}/sfx_tables.h ${SFX_GENERATED}/sfx_tables.cpp ${SFX_GENERATED}/sfx_tables_expected.cpp
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gen_tables.py
            --data ${CMAKE_SOURCE_DIR}/data --out ${SFX_GENERATED}
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/gen_tables.py ${CMAKE_SOURCE_DIR}/data/messages.txt
            ${CMAKE_SOURCE_DIR}/data/main-dialog.txt ${CMAKE_SOURCE_DIR}/data/password-dialog.txt
    COMMENT "Packing the message table and the dialog templates")
add_custom_target(sfx_tables DEPENDS ${SFX_GENERATED}/sfx_tables.h)

if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
    # Without stack probes GCC may push call arguments instead of storing them: a fifth less code. No
    # frame may then reach a page, which the error below guards.
    list(APPEND SFX_STUB_FLAGS -march=i386 -mtune=i686 -mpreferred-stack-boundary=2 -malign-data=abi
         -mno-stack-arg-probe -mno-accumulate-outgoing-args -Werror=frame-larger-than=4000)
    set(SFX_STUB_LINK_EXTRA -Wl,--disable-reloc-section,--disable-dynamicbase)
    set(SFX_ENTRY _StartSelfExtractor@0)
else()
    set(SFX_ENTRY StartSelfExtractor)
endif()

# Files that only the stub itself carries; everything else is the engine.
set(SFX_STUB_ONLY core/runtime.cpp core/msgbox.cpp core/startup.cpp)
file(GLOB SFX_ENGINE_SOURCES CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/decoder/*.cpp ${CMAKE_SOURCE_DIR}/core/*.cpp ${CMAKE_SOURCE_DIR}/ui/*.cpp)
foreach(f IN LISTS SFX_STUB_ONLY)
    list(REMOVE_ITEM SFX_ENGINE_SOURCES ${CMAKE_SOURCE_DIR}/${f})
endforeach()

add_library(sfx_engine OBJECT ${SFX_ENGINE_SOURCES} ${SFX_GENERATED}/sfx_tables.cpp)
target_compile_options(sfx_engine PRIVATE ${SFX_STUB_FLAGS})
# The decoder's inner loop is the one place where speed is worth its bytes.
foreach(f IN LISTS SFX_SPEED_SOURCES)
    set_source_files_properties(${CMAKE_SOURCE_DIR}/${f} PROPERTIES COMPILE_OPTIONS "${SFX_SPEED_FLAGS}")
endforeach()
target_include_directories(sfx_engine PUBLIC ${CMAKE_SOURCE_DIR}/core ${CMAKE_SOURCE_DIR}/decoder
                           ${CMAKE_SOURCE_DIR}/ui ${SFX_GENERATED})
add_dependencies(sfx_engine sfx_tables)

# Test programs link the engine as an archive: a test may then stand in for one file's routines
# (the volume layer, say) without clashing with the real ones.
add_library(sfx_engine_archive STATIC $<TARGET_OBJECTS:sfx_engine>)
target_include_directories(sfx_engine_archive PUBLIC ${CMAKE_SOURCE_DIR}/core ${CMAKE_SOURCE_DIR}/decoder
                           ${CMAKE_SOURCE_DIR}/ui ${SFX_GENERATED})
add_dependencies(sfx_engine_archive sfx_tables)
target_link_libraries(sfx_engine_archive INTERFACE kernel32 user32 gdi32 advapi32)

set(SFX_RESOURCES)
if(EXISTS ${CMAKE_SOURCE_DIR}/data/stub.rc)
    list(APPEND SFX_RESOURCES ${CMAKE_SOURCE_DIR}/data/stub.rc)
    # The icon is drawn as a pixel grid in data/icon.txt and turned into an .ico here.
    add_custom_command(
        OUTPUT ${SFX_GENERATED}/icon.ico
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/make_icon.py
                ${CMAKE_SOURCE_DIR}/data/icon.txt ${SFX_GENERATED}/icon.ico
        DEPENDS ${CMAKE_SOURCE_DIR}/tools/make_icon.py ${CMAKE_SOURCE_DIR}/data/icon.txt
        COMMENT "Drawing the program's icon")
    set_source_files_properties(${CMAKE_SOURCE_DIR}/data/stub.rc PROPERTIES
        OBJECT_DEPENDS ${SFX_GENERATED}/icon.ico)
endif()

add_library(sfx_stubmain OBJECT ${SFX_STUB_ONLY})
target_compile_options(sfx_stubmain PRIVATE ${SFX_STUB_FLAGS})
target_link_libraries(sfx_stubmain PRIVATE sfx_engine)

# The linker's default layout with the data section inside the import section (tools/stub_ldscript.py).
add_custom_command(
    OUTPUT ${SFX_GENERATED}/stub.ld
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/stub_ldscript.py ${CMAKE_LINKER} ${SFX_GENERATED}/stub.ld
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/stub_ldscript.py
    COMMENT "Writing the stub's linker script")
add_custom_target(sfx_ldscript DEPENDS ${SFX_GENERATED}/stub.ld)

add_executable(sfxstub WIN32 $<TARGET_OBJECTS:sfx_stubmain> $<TARGET_OBJECTS:sfx_engine> ${SFX_RESOURCES})
add_dependencies(sfxstub sfx_ldscript)
set_target_properties(sfxstub PROPERTIES LINK_DEPENDS ${SFX_GENERATED}/stub.ld)
target_link_options(sfxstub PRIVATE -Wl,-T,${SFX_GENERATED}/stub.ld
    -nostdlib -nostartfiles -Wl,--subsystem,windows -Wl,-e,${SFX_ENTRY} -Wl,--gc-sections -s
    -Wl,--no-insert-timestamp -Wl,--major-subsystem-version,4 -Wl,--minor-subsystem-version,0
    -Wl,--major-os-version,4 -Wl,--minor-os-version,0 ${SFX_STUB_LINK_EXTRA})
target_link_libraries(sfxstub PRIVATE kernel32 user32 gdi32 advapi32 gcc)
set_target_properties(sfxstub PROPERTIES OUTPUT_NAME sfxstub SUFFIX .exe)
target_include_directories(sfxstub PRIVATE ${SFX_GENERATED})

add_custom_command(TARGET sfxstub POST_BUILD
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/check_stub.py
            --stub $<TARGET_FILE:sfxstub> --objdump ${SFX_OBJDUMP} --nm ${SFX_NM}
            --allow ${CMAKE_SOURCE_DIR}/cmake/stub-imports.txt --objects "$<TARGET_OBJECTS:sfx_engine>" "$<TARGET_OBJECTS:sfx_stubmain>"
    COMMAND_EXPAND_LISTS
    VERBATIM)
