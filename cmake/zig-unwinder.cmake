# The unwinder for the ARM64 DLL: Zig's own libunwind sources, built with its symbols hidden.
# Zig builds its copy with __declspec(dllexport) on every entry point, and any C++ DLL it links
# (libc++'s operator new pulls the unwinder in) then exports them beside DllGetClassObject and
# DllCanUnloadNow, whatever the .def file says. Linked ahead of Zig's runtime, this copy is the one
# the linker takes, and Zig's is never loaded.
set(unwind ${SUFIMA_ZIG_DIR}/lib/libunwind)
enable_language(ASM)
add_library(sufima_unwinder STATIC
  ${unwind}/src/libunwind.cpp ${unwind}/src/Unwind-EHABI.cpp ${unwind}/src/Unwind-seh.cpp
  ${unwind}/src/UnwindLevel1.c ${unwind}/src/UnwindLevel1-gcc-ext.c ${unwind}/src/Unwind-sjlj.c
  ${unwind}/src/UnwindRegistersRestore.S ${unwind}/src/UnwindRegistersSave.S ${unwind}/src/gcc_personality_v0.c)
target_include_directories(sufima_unwinder PRIVATE ${unwind}/include)
# The flags Zig builds it with, and _LIBUNWIND_HIDE_SYMBOLS, which drops the dllexport.
target_compile_definitions(sufima_unwinder PRIVATE _LIBUNWIND_HIDE_SYMBOLS _LIBUNWIND_IS_NATIVE_ONLY)
target_compile_options(sufima_unwinder PRIVATE -funwind-tables $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>
  -Wno-dll-attribute-on-redeclaration)
