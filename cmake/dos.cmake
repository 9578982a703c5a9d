# Builds TAVRO.COM, a real-mode DOS program for a 386 or later, with the
# machine's own GCC: -m16 code without a C library, linked by ld into a flat
# .COM image by src/host/dos.ld. Use: -DCMAKE_TOOLCHAIN_FILE=cmake/dos.cmake.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(TAVRO_DOS ON)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_ASM_COMPILER gcc)
# There is no library to link a test program against.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(TAVRO_DOS_FLAGS "-m16 -march=i386 -ffreestanding -fno-pic -fno-stack-protector -fno-asynchronous-unwind-tables")
set(CMAKE_C_FLAGS_INIT "${TAVRO_DOS_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${TAVRO_DOS_FLAGS} -fno-exceptions -fno-rtti -fno-threadsafe-statics")
set(CMAKE_ASM_FLAGS_INIT "-m16")
# Small code: the whole program shares 64 KiB with its buffers and stack.
set(CMAKE_C_FLAGS_RELEASE "-Os -DNDEBUG" CACHE STRING "Flags of a DOS release build")
set(CMAKE_CXX_FLAGS_RELEASE "-Os -DNDEBUG" CACHE STRING "Flags of a DOS release build")

set(CMAKE_CXX_LINK_EXECUTABLE
    "ld -m elf_i386 -T \"${CMAKE_CURRENT_LIST_DIR}/../src/host/dos.ld\" --orphan-handling=error -o <TARGET> <OBJECTS> <LINK_LIBRARIES>")
