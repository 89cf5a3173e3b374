# The stub's compile flags, shared by the stub's build and the decoder benchmark (which builds the
# decoder exactly as the stub does, file by file).
set(SFX_STUB_FLAGS
    -Os -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-asynchronous-unwind-tables
    -fno-unwind-tables -fno-tree-loop-distribute-patterns -ffunction-sections
    # no -fdata-sections: with it mingw puts zero-filled globals into .data, where they take file space
    -fno-stack-protector -fno-ident -Wall -Wextra -Wno-unused-parameter)

# Added after the usual flags for the few files built for speed rather than size.
set(SFX_SPEED_FLAGS -O2 -fno-align-functions -fno-align-jumps -fno-align-loops -fno-align-labels)
set(SFX_SPEED_SOURCES decoder/blockdata.cpp)
