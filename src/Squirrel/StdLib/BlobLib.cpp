// The blob library: a class of byte buffers with a read/write position, and bit casts.

#include <cstring>

#include "Squirrel/BaseLib.h"
#include "Squirrel/Class.h"
#include "Squirrel/SquirrelStdLib.h"

using namespace Squirrel;

namespace
{
	// Marks the instances whose user pointer is a blob.
	const char kBlobTag = 0;
	// Registry key under which registration also stores the class, so PushBlob can create
	// instances without going through the script-visible table.
	const char kBlobClassKey[] = "std_blob";

	// Native state behind each blob instance. position stays within 0..bytes.Size(): seek rejects
	// targets past the end, a shrinking resize pulls it back, and writes grow the buffer before
	// moving it.
	struct SBlob
	{
		explicit SBlob(CMemory* pMemory) : bytes(pMemory) {}
		CVector<uint8_t> bytes;
		size_t position = 0;
	};

	// Release hook installed by AttachBlob; it frees the SBlob when the instance is destroyed.
	SQInteger ReleaseBlob(SQUserPointer p, SQInteger)
	{
		delete static_cast<SBlob*>(p);
		return 1;
	}

	// Fetches the SBlob of the instance at index, checked against kBlobTag; an instance of another
	// class, or one that never had a blob attached, raises a script error instead of returning.
	SBlob* BlobOf(HSQUIRRELVM v, SQInteger index)
	{
		SQUserPointer p = nullptr;
		if (SQ_FAILED(sq_getinstanceup(v, index, &p, const_cast<char*>(&kBlobTag), SQFalse)) || !p)
			v->RaiseFormatted("the blob is invalid");
		return static_cast<SBlob*>(p);
	}

	// Gives the instance at index a new blob of size zero bytes.
	SBlob* AttachBlob(HSQUIRRELVM v, SQInteger index, size_t size)
	{
		// The buffer allocates from the VM's shared memory; if zero-filling size bytes throws, the
		// SBlob is deleted and the exception passes on, so nothing is attached or leaked.
		auto* pBlob = new SBlob(&v->Shared()->Memory());
		try
		{
			pBlob->bytes.Resize(size, 0);
		}
		catch (...)
		{
			delete pBlob;
			throw;
		}
		// The release hook is set right after the pointer, so the blob is freed together with the
		// instance.
		sq_setinstanceup(v, index, pBlob);
		sq_setreleasehook(v, index, ReleaseBlob);
		return pBlob;
	}

	// A new blob instance on top of the stack.
	SBlob* PushBlob(HSQUIRRELVM v, size_t size)
	{
		// The stack goes registry, class, instance; the two removes at -2 drop the class and then
		// the registry, leaving only the instance on top.
		sq_pushregistrytable(v);
		sq_pushstring(v, kBlobClassKey, -1);
		if (SQ_FAILED(sq_rawget(v, -2)) || SQ_FAILED(sq_createinstance(v, -1)))
			v->RaiseFormatted("the blob library is not registered");
		sq_remove(v, -2);
		sq_remove(v, -2);
		return AttachBlob(v, -1, size);
	}

	SQInteger BlobConstructor(HSQUIRRELVM v)
	{
		// The size argument is optional: blob() makes an empty buffer, and blob(16) makes sixteen
		// zero bytes.
		SQInteger size = ArgumentCount(v) > 1 ? IntegerArgument(v, 2) : 0;
		if (size < 0)
			return sq_throwerror(v, "cannot create blob with negative size");
		AttachBlob(v, 1, size_t(size));
		return 0;
	}

	SQInteger BlobCloned(HSQUIRRELVM v)
	{
		// _cloned runs on the fresh copy at 1 with the original at 2; the copy gets its own buffer
		// with the same bytes and the same position, so the two never share storage.
		SBlob* pSource = BlobOf(v, 2);
		SBlob* pBlob = AttachBlob(v, 1, pSource->bytes.Size());
		if (pSource->bytes.Size())
			memcpy(pBlob->bytes.Data(), pSource->bytes.Data(), pSource->bytes.Size());
		pBlob->position = pSource->position;
		return 0;
	}

	SQInteger BlobLen(HSQUIRRELVM v)
	{
		return Return(v, CValue::Integer(SQInteger(BlobOf(v, 1)->bytes.Size())));
	}

	SQInteger BlobTell(HSQUIRRELVM v)
	{
		return Return(v, CValue::Integer(SQInteger(BlobOf(v, 1)->position)));
	}

	SQInteger BlobEos(HSQUIRRELVM v)
	{
		SBlob* pBlob = BlobOf(v, 1);
		// Returns 1 at or past the end and null otherwise, not a boolean.
		return Return(v, pBlob->position >= pBlob->bytes.Size() ? CValue::Integer(1) : CValue());
	}

	SQInteger BlobFlush(HSQUIRRELVM v)
	{
		// Nothing is buffered; the call only checks that self is a blob.
		BlobOf(v, 1);
		return Return(v, CValue::Integer(0));
	}

	SQInteger BlobSeek(HSQUIRRELVM v)
	{
		SBlob* pBlob = BlobOf(v, 1);
		SQInteger offset = IntegerArgument(v, 2);
		// The origin is a character code, 'b' when omitted. For a 10-byte blob, seek(-4, 'e')
		// gives base 10 plus -4, which is position 6; seek(11) falls outside 0..10, returns -1 and
		// leaves the position alone.
		SQInteger origin = ArgumentCount(v) > 2 ? IntegerArgument(v, 3) : 'b';
		SQInteger base;
		switch (origin)
		{
			case 'b': base = 0; break;
			case 'c': base = SQInteger(pBlob->position); break;
			case 'e': base = SQInteger(pBlob->bytes.Size()); break;
			default: return sq_throwerror(v, "invalid origin");
		}
		SQInteger position = base + offset;
		if (position < 0 || position > SQInteger(pBlob->bytes.Size()))
			return Return(v, CValue::Integer(-1));
		pBlob->position = size_t(position);
		return Return(v, CValue::Integer(0));
	}

	SQInteger BlobResize(HSQUIRRELVM v)
	{
		SBlob* pBlob = BlobOf(v, 1);
		SQInteger size = IntegerArgument(v, 2);
		if (size < 0)
			return sq_throwerror(v, "negative size");
		// Growing only reserves room: the length grows as data is written.
		if (size_t(size) < pBlob->bytes.Size())
		{
			// Shrinking cuts the bytes and pulls the position back to the new end if it was past
			// it.
			pBlob->bytes.Resize(size_t(size));
			if (pBlob->position > size_t(size))
				pBlob->position = size_t(size);
		}
		else
			pBlob->bytes.Reserve(size_t(size));
		return 0;
	}

	// Writing at position may overwrite existing bytes and extend past the end: for a 4-byte blob
	// at position 2, writing 4 bytes resizes it to 6 with zero fill and leaves position at 6.
	void Write(SBlob* pBlob, const void* pData, size_t size)
	{
		size_t end = pBlob->position + size;
		if (end > pBlob->bytes.Size())
			pBlob->bytes.Resize(end, 0);
		memcpy(pBlob->bytes.Data() + pBlob->position, pData, size);
		pBlob->position = end;
	}

	// The width in bytes of a readn/writen type letter, or 0.
	size_t TypeWidth(SQInteger type)
	{
		// Signed and unsigned letters share a width: c/b 1, s/w 2, i/f 4, l/d 8.
		switch (type)
		{
			case 'c':
			case 'b': return 1;
			case 's':
			case 'w': return 2;
			case 'i':
			case 'f': return 4;
			case 'l':
			case 'd': return 8;
			default: return 0;
		}
	}

	SQInteger BlobWriteN(HSQUIRRELVM v)
	{
		SBlob* pBlob = BlobOf(v, 1);
		CValue& value = Argument(v, 2);
		SQInteger type = IntegerArgument(v, 3);
		size_t width = TypeWidth(type);
		if (!width)
			return sq_throwerror(v, "invalid format");
		// Integers are widened to 64 bits and only the first width bytes of that in-memory form
		// are written; 'f' narrows the value to float first, so precision can be lost.
		uint8_t bytes[8];
		if (type == 'f')
		{
			float f = value.ToFloat();
			memcpy(bytes, &f, 4);
		}
		else if (type == 'd')
		{
			double d = value.ToFloat();
			memcpy(bytes, &d, 8);
		}
		else
		{
			uint64_t bits = uint64_t(value.ToInteger());
			memcpy(bytes, &bits, 8);
		}
		Write(pBlob, bytes, width);
		return 0;
	}

	SQInteger BlobReadN(HSQUIRRELVM v)
	{
		SBlob* pBlob = BlobOf(v, 1);
		SQInteger type = IntegerArgument(v, 2);
		size_t width = TypeWidth(type);
		if (!width)
			return sq_throwerror(v, "invalid format");
		// The whole value must fit before anything moves: with 3 bytes left, readn('i') raises an
		// error and keeps the position.
		if (pBlob->position + width > pBlob->bytes.Size())
			return sq_throwerror(v, "io error");
		const uint8_t* p = pBlob->bytes.Data() + pBlob->position;
		pBlob->position += width;
		CValue result;
		// c, s, i and l sign-extend, while b and w are read unsigned, so the byte 0xFF gives -1
		// under 'c' and 255 under 'b'. The default branch is 'd', the only letter left after the
		// width check.
		switch (type)
		{
			case 'c': result.SetInteger(int8_t(p[0])); break;
			case 'b': result.SetInteger(p[0]); break;
			case 's':
			{
				int16_t x;
				memcpy(&x, p, 2);
				result.SetInteger(x);
				break;
			}
			case 'w':
			{
				uint16_t x;
				memcpy(&x, p, 2);
				result.SetInteger(x);
				break;
			}
			case 'i':
			{
				int32_t x;
				memcpy(&x, p, 4);
				result.SetInteger(x);
				break;
			}
			case 'l':
			{
				int64_t x;
				memcpy(&x, p, 8);
				result.SetInteger(x);
				break;
			}
			case 'f':
			{
				float x;
				memcpy(&x, p, 4);
				result.SetFloat(x);
				break;
			}
			default:
			{
				double x;
				memcpy(&x, p, 8);
				result.SetFloat(SQFloat(x));
				break;
			}
		}
		return Return(v, result);
	}

	SQInteger BlobReadBlob(HSQUIRRELVM v)
	{
		SBlob* pBlob = BlobOf(v, 1);
		SQInteger size = IntegerArgument(v, 2);
		if (size < 0)
			return sq_throwerror(v, "negative size");
		// Reading at the end is an error, but a size larger than what remains is cut to the rest:
		// asking for 10 with 4 left gives a 4-byte blob.
		if (pBlob->position >= pBlob->bytes.Size())
			return sq_throwerror(v, "no data left to read");
		size_t count = std::min(size_t(size), pBlob->bytes.Size() - pBlob->position);
		// The new instance stays on top of the stack and is what the function returns.
		SBlob* pResult = PushBlob(v, count);
		pBlob = BlobOf(v, 1);
		memcpy(pResult->bytes.Data(), pBlob->bytes.Data() + pBlob->position, count);
		pBlob->position += count;
		return 1;
	}

	SQInteger BlobWriteBlob(HSQUIRRELVM v)
	{
		SBlob* pBlob = BlobOf(v, 1);
		SBlob* pSource = BlobOf(v, 2);
		// Copied first: the source may be this blob.
		std::vector<uint8_t> bytes(pSource->bytes.begin(), pSource->bytes.end());
		// An empty source writes nothing and leaves the position unchanged.
		if (!bytes.empty())
			Write(pBlob, bytes.data(), bytes.size());
		return 0;
	}

	SQInteger BlobSwap(HSQUIRRELVM v, size_t width)
	{
		SBlob* pBlob = BlobOf(v, 1);
		uint8_t* p = pBlob->bytes.Data();
		// Reverses each whole group of width bytes in place, regardless of position; a trailing
		// partial group is left as is, so a 6-byte blob under swap4 changes only its first 4
		// bytes.
		for (size_t i = 0; i + width <= pBlob->bytes.Size(); i += width)
		{
			for (size_t j = 0; j < width / 2; ++j)
				std::swap(p[i + j], p[i + width - 1 - j]);
		}
		return 0;
	}

	SQInteger BlobSwap2(HSQUIRRELVM v)
	{
		return BlobSwap(v, 2);
	}

	SQInteger BlobSwap4(HSQUIRRELVM v)
	{
		return BlobSwap(v, 4);
	}

	SQInteger BlobGet(HSQUIRRELVM v)
	{
		SBlob* pBlob = BlobOf(v, 1);
		CValue& key = Argument(v, 2);
		// Only an integer key inside the buffer is accepted; anything else throws null rather than
		// an error message.
		if (key.type != OT_INTEGER || key.Integer() < 0 || size_t(key.Integer()) >= pBlob->bytes.Size())
		{
			sq_pushnull(v);
			return sq_throwobject(v);
		}
		return Return(v, CValue::Integer(pBlob->bytes[size_t(key.Integer())]));
	}

	SQInteger BlobSet(HSQUIRRELVM v)
	{
		SBlob* pBlob = BlobOf(v, 1);
		CValue& key = Argument(v, 2);
		if (key.type != OT_INTEGER || key.Integer() < 0 || size_t(key.Integer()) >= pBlob->bytes.Size())
		{
			sq_pushnull(v);
			return sq_throwobject(v);
		}
		// Only the low 8 bits are stored, so setting 257 stores 1.
		pBlob->bytes[size_t(key.Integer())] = uint8_t(IntegerArgument(v, 3));
		return 0;
	}

	SQInteger BlobNextI(HSQUIRRELVM v)
	{
		SBlob* pBlob = BlobOf(v, 1);
		CValue& previous = Argument(v, 2);
		// foreach passes null first, giving index 0; each later call returns the previous index
		// plus one, and null once that reaches the length, which ends the loop.
		SQInteger next = previous.IsNull() ? 0 : previous.ToInteger() + 1;
		if (next < 0 || size_t(next) >= pBlob->bytes.Size())
			return Return(v, CValue());
		return Return(v, CValue::Integer(next));
	}

	SQInteger BlobTypeOf(HSQUIRRELVM v)
	{
		// typeof reports "blob" instead of the generic instance type.
		sq_pushstring(v, "blob", -1);
		return 1;
	}

	SQInteger CastFloatToInteger(HSQUIRRELVM v)
	{
		// Returns the bit pattern of the value narrowed to float as a signed 32-bit integer, so
		// patterns with the top bit set come out negative.
		float f = Argument(v, 2).ToFloat();
		int32_t bits;
		memcpy(&bits, &f, 4);
		return Return(v, CValue::Integer(bits));
	}

	SQInteger CastIntegerToFloat(HSQUIRRELVM v)
	{
		// Only the low 32 bits of the argument serve as the float's bit pattern.
		uint32_t bits = uint32_t(IntegerArgument(v, 2));
		float f;
		memcpy(&f, &bits, 4);
		return Return(v, CValue::Float(f));
	}

	SQInteger Swap2(HSQUIRRELVM v)
	{
		uint16_t x = uint16_t(IntegerArgument(v, 2));
		// The swapped 16 bits are read back as signed: 0x00FF becomes 0xFF00, which is returned as
		// -256.
		return Return(v, CValue::Integer(int16_t(uint16_t(x << 8 | x >> 8))));
	}

	SQInteger Swap4(HSQUIRRELVM v)
	{
		uint32_t x = uint32_t(IntegerArgument(v, 2));
		// Reverses the byte order of the low 32 bits and returns the result sign-extended, so
		// results with the top bit set are negative.
		return Return(v, CValue::Integer(int32_t(__builtin_bswap32(x))));
	}

	SQInteger SwapFloat(HSQUIRRELVM v)
	{
		// The float's four bytes are reversed and read back as a float, which may be an unrelated
		// or non-finite number.
		float f = Argument(v, 2).ToFloat();
		uint32_t bits;
		memcpy(&bits, &f, 4);
		bits = __builtin_bswap32(bits);
		memcpy(&f, &bits, 4);
		return Return(v, CValue::Float(f));
	}
}

SQRESULT sqstd_register_bloblib(HSQUIRRELVM v)
{
	// Expects the target table on top of the stack; the class and functions become slots of that
	// table.
	CValue& table = v->At(-1);
	if (table.type != OT_TABLE)
		return sq_throwerror(v, "table expected");
	CSharedState* pShared = v->Shared();
	CTable* pTable = table.Table();
	// The methods are bound to a native class tagged with kBlobTag, the same tag that BlobOf and
	// the exported getters check.
	Ref<CClass> pClass = MakeNativeClass(pShared, const_cast<char*>(&kBlobTag),
		{
			{"constructor", BlobConstructor, -1, "xn"},
			{"_cloned", BlobCloned, 2, "xx"},
			{"len", BlobLen, 1, "x"},
			{"tell", BlobTell, 1, "x"},
			{"eos", BlobEos, 1, "x"},
			{"flush", BlobFlush, 1, "x"},
			{"seek", BlobSeek, -2, "xnn"},
			{"resize", BlobResize, 2, "xn"},
			{"writen", BlobWriteN, 3, "xnn"},
			{"readn", BlobReadN, 2, "xn"},
			{"readblob", BlobReadBlob, 2, "xn"},
			{"writeblob", BlobWriteBlob, 2, "xx"},
			{"swap2", BlobSwap2, 1, "x"},
			{"swap4", BlobSwap4, 1, "x"},
			{"_get", BlobGet, 2, "x."},
			{"_set", BlobSet, 3, "x.n"},
			{"_nexti", BlobNextI, 2, "x."},
			{"_typeof", BlobTypeOf, 1, "x"},
		});
	CValue klass(pClass);
	pTable->NewSlot(CValue(pShared->String("blob")), klass);
	// The class is also kept in the registry, so PushBlob still finds it if a script replaces or
	// removes its "blob" slot.
	pShared->m_registry.Table()->NewSlot(CValue(pShared->String(kBlobClassKey)), klass);
	RegisterFunctions(pShared, pTable,
		{
			{"castf2i", CastFloatToInteger, 2, ".n"},
			{"casti2f", CastIntegerToFloat, 2, ".n"},
			{"swap2", Swap2, 2, ".n"},
			{"swap4", Swap4, 2, ".n"},
			{"swapfloat", SwapFloat, 2, ".n"},
		});
	return SQ_OK;
}

SQRESULT sqstd_getblob(HSQUIRRELVM v, SQInteger idx, SQUserPointer* ptr)
{
	SQUserPointer p = nullptr;
	// Hands out the start of the byte buffer; the length comes separately from sqstd_getblobsize.
	if (SQ_FAILED(sq_getinstanceup(v, idx, &p, const_cast<char*>(&kBlobTag), SQTrue)) || !p)
		return SQ_ERROR;
	*ptr = static_cast<SBlob*>(p)->bytes.Data();
	return SQ_OK;
}

SQInteger sqstd_getblobsize(HSQUIRRELVM v, SQInteger idx)
{
	SQUserPointer p = nullptr;
	if (SQ_FAILED(sq_getinstanceup(v, idx, &p, const_cast<char*>(&kBlobTag), SQTrue)) || !p)
		return -1;
	// -1 signals that the value at idx is not a blob.
	return SQInteger(static_cast<SBlob*>(p)->bytes.Size());
}

SQUserPointer sqstd_createblob(HSQUIRRELVM v, SQInteger size)
{
	SQUserPointer result = nullptr;
	try
	{
		// A negative size gives an empty blob. On success the new instance is left on top of the
		// stack; a script error or allocation failure is caught and reported as nullptr.
		result = PushBlob(v, size_t(size < 0 ? 0 : size))->bytes.Data();
	}
	catch (const SScriptError&)
	{
	}
	catch (const std::bad_alloc&)
	{
	}
	return result;
}
