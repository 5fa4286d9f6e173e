// Link stand-in until the virtual file system is part of the engine library: the context
// deletes its CFileSystem through a virtual destructor, and the sanitizer's type check of
// that call names the class's type information, which the file system's own source emits.
// The stand-in is weak, so the real one replaces it as soon as the library provides it, and
// no test here gives the context a file system, so nothing ever reads it.
#include <cstdint>

__attribute__((weak, aligned(8))) extern const uint8_t kFileSystemTypeInfoStandIn[24] asm(
	"_ZTIN8Vantor3D11CFileSystemE") = {};
