/*
 * Gives scripts stdout, stdin and stderr as instances of one stream class. The class is tagged by
 * the address of kStreamTag, and each instance's user pointer points at its entry in kStreams.
 * Every method first checks through GetStream that this carries the tag, so instances of other
 * classes throw "invalid stream". Writes go straight to the C stdio FILE of the entry. Standard
 * input has no FILE: writes to it fail with "io error", eos reports true, and reads throw.
 * RegisterStandardStreams puts the three instances into the table on top of the stack and leaves
 * only that table behind.
 */
#include <cstdio>
#include <cstring>

#include "Squirrel/SquirrelStdLib.h"
#include "SquirrelScripting/SqScripting.h"

// The io library of a server: the standard streams and nothing that opens a file. Standard
// input reads as the end of the stream (the console belongs to the server's own commands).
namespace Vantor3D
{
	namespace
	{
		struct tStandardStream
		{
			const char* name;
			// The FILE is fetched at each call through this function rather than stored.
			FILE* (*output)(); // null for standard input
		};

		const tStandardStream kStreams[] = {
			{"stdout", [] { return stdout; }},
			{"stdin", nullptr},
			{"stderr", [] { return stderr; }},
		};

		// The type tag of the stream class.
		const char kStreamTag = 0;

		const tStandardStream* GetStream(HSQUIRRELVM v)
		{
			SQUserPointer pUser = nullptr;
			// A this whose class lacks the stream tag fails here, and the method then throws
			// "invalid stream".
			if (SQ_FAILED(sq_getinstanceup(v, 1, &pUser, const_cast<char*>(&kStreamTag), SQFalse)))
				return nullptr;
			return static_cast<const tStandardStream*>(pUser);
		}

		SQInteger InvalidStream(HSQUIRRELVM v)
		{
			return sq_throwerror(v, "invalid stream");
		}

		bool Write(const tStandardStream* pStream, const void* pData, size_t size)
		{
			// Standard input has no output, so any write to it reports failure.
			if (!pStream->output)
				return false;
			FILE* pFile = pStream->output();
			// A partial write counts as failure.
			return fwrite(pData, 1, size, pFile) == size;
		}

		// Files cannot be made in a resource: the class of the streams has no usable constructor.
		SQInteger StreamConstructor(HSQUIRRELVM v)
		{
			return sq_throwerror(v, "files cannot be opened here");
		}

		SQInteger StreamWriteBlob(HSQUIRRELVM v)
		{
			const tStandardStream* pStream = GetStream(v);
			SQUserPointer pData = nullptr;
			if (!pStream)
				return InvalidStream(v);
			if (SQ_FAILED(sqstd_getblob(v, 2, &pData)))
				return sq_throwerror(v, "invalid parameter");
			SQInteger size = sqstd_getblobsize(v, 2);
			if (!Write(pStream, pData, size_t(size)))
				return sq_throwerror(v, "io error");
			sq_pushinteger(v, size);
			return 1;
		}

		SQInteger StreamWriteN(HSQUIRRELVM v)
		{
			const tStandardStream* pStream = GetStream(v);
			if (!pStream)
				return InvalidStream(v);
			SQInteger format = 0;
			// The type mask guarantees an integer at index 3 and a number at index 2, so value 2
			// is read both as an integer and as a float.
			sq_getinteger(v, 3, &format);
			SQInteger integer = 0;
			SQFloat number = 0;
			sq_getinteger(v, 2, &integer);
			sq_getfloat(v, 2, &number);
			unsigned char bytes[8];
			size_t size = 0;
			// put copies the value in host byte order and records its width, at most 8 bytes for
			// 'l' and 'd'.
			auto put = [&](const auto& value) {
				memcpy(bytes, &value, sizeof(value));
				size = sizeof(value);
			};
			switch (format)
			{
				// Narrow formats keep the low bits: for example, writen(300, 'b') writes the
				// single byte 44.
				case 'c': put(int8_t(integer)); break;
				case 'b': put(uint8_t(integer)); break;
				case 's': put(int16_t(integer)); break;
				case 'w': put(uint16_t(integer)); break;
				case 'i': put(int32_t(integer)); break;
				case 'l': put(int64_t(integer)); break;
				case 'f': put(float(number)); break;
				case 'd': put(double(number)); break;
				default: return sq_throwerror(v, "invalid format");
			}
			if (!Write(pStream, bytes, size))
				return sq_throwerror(v, "io error");
			// Unlike writeblob, which returns the byte count, writen returns nothing.
			return 0;
		}

		// Nothing is ever read: every stream is at its end for reading.
		SQInteger StreamRead(HSQUIRRELVM v)
		{
			if (!GetStream(v))
				return InvalidStream(v);
			return sq_throwerror(v, "no data left to read");
		}

		SQInteger StreamEndOfStream(HSQUIRRELVM v)
		{
			const tStandardStream* pStream = GetStream(v);
			if (!pStream)
				return InvalidStream(v);
			// Only stdin, the one entry without output, is at its end.
			sq_pushbool(v, pStream->output ? SQFalse : SQTrue);
			return 1;
		}

		SQInteger StreamFlush(HSQUIRRELVM v)
		{
			const tStandardStream* pStream = GetStream(v);
			if (!pStream)
				return InvalidStream(v);
			if (pStream->output)
				fflush(pStream->output());
			return 0;
		}

		// The standard streams stay open.
		SQInteger StreamClose(HSQUIRRELVM v)
		{
			return GetStream(v) ? 0 : InvalidStream(v);
		}

		struct tMethod
		{
			const char* name;
			SQFUNCTION function;
			const char* typeMask;
		};

		// In each mask the first letter checks this: x for an instance, n for a number, i for an
		// integer; the constructor gets no check.
		const tMethod kMethods[] = {
			{"constructor", StreamConstructor, nullptr},
			{"writeblob", StreamWriteBlob, "xx"},
			{"writen", StreamWriteN, "xni"},
			{"readblob", StreamRead, "xi"},
			{"readn", StreamRead, "xi"},
			{"eos", StreamEndOfStream, "x"},
			{"flush", StreamFlush, "x"},
			{"close", StreamClose, "x"},
		};
	}

	namespace SqUtil
	{
		bool RegisterStandardStreams(HSQUIRRELVM v)
		{
			// The table's index is taken before the class is pushed, so it stays valid as an
			// absolute index.
			SQInteger table = sq_gettop(v);
			if (SQ_FAILED(sq_newclass(v, SQFalse)))
				return false;
			SQInteger klass = sq_gettop(v);
			// The tag is what GetStream checks to reject instances of other classes.
			sq_settypetag(v, klass, const_cast<char*>(&kStreamTag));
			for (const tMethod& method : kMethods)
			{
				sq_pushstring(v, method.name, -1);
				sq_newclosure(v, method.function, 0);
				sq_setnativeclosurename(v, -1, method.name);
				if (method.typeMask)
					sq_setparamscheck(v, SQ_MATCHTYPEMASKSTRING, method.typeMask);
				sq_newslot(v, klass, SQFalse);
			}
			for (const tStandardStream& stream : kStreams)
			{
				sq_pushstring(v, stream.name, -1);
				if (SQ_FAILED(sq_createinstance(v, klass)))
					return false;
				// The user pointer points into the static kStreams, so the instances need no
				// release hook.
				sq_setinstanceup(v, -1, const_cast<tStandardStream*>(&stream));
				sq_newslot(v, table, SQFalse);
			}
			// Drops the class from the stack; the three instances in the table keep it alive.
			sq_settop(v, table);
			return true;
		}
	}
}
