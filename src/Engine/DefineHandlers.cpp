#include "Engine/DefineHandlers.h"

#include "Engine/SourceCodeParser.h"

namespace Vantor3D
{
	namespace
	{
		struct tTypeName
		{
			const char* name;
			uint32_t size;
		};

		// The type names an enumeration may be based on, with their sizes in bytes; 0 marks
		// a modifier.
		constexpr tTypeName kTypeNames[] = {
			{"signed", 0},
			{"unsigned", 0},
			{"char", 1},
			{"int8_t", 1},
			{"uint8_t", 1},
			{"Sint8", 1},
			{"Uint8", 1},
			{"short", 2},
			{"int16_t", 2},
			{"uint16_t", 2},
			{"Sint16", 2},
			{"Uint16", 2},
			{"int", 4},
			{"int32_t", 4},
			{"uint32_t", 4},
			{"Sint32", 4},
			{"Uint32", 4},
			{"long", 8},
			{"int64_t", 8},
			{"uint64_t", 8},
			{"Sint64", 8},
			{"Uint64", 8},
		};
	}

	void CDefineHandlers::Process(Stream* pStream, const char* fileName)
	{
		CSourceCodeParser parser;
		for (const tTypeName& type : kTypeNames)
			parser.RegisterType(type.name, type.size);
		parser.Assemble(pStream, fileName, *this);
	}
}
