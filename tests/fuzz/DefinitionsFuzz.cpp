// Fuzzes the definitions header reader (the lexer and parser of C-style enumerations) that
// turns an operator's header file into script defines: the input is the header.

#include <cstddef>
#include <cstdint>

#include "Engine/Context.h"
#include "Engine/DefineHandlers.h"
#include "Engine/VantorStream.h"

using namespace Vantor3D;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	// Failures are logged with the file name and line.
	static Context context;
	context.MakeCurrent();
	CMemoryStream stream(data, size);
	CDefineHandlers defines;
	defines.Process(&stream, "OrdexAlbEnums.h");
	return 0;
}
