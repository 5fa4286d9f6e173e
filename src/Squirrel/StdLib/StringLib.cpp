// The string library: printf-style formatting and the string helpers.

#include <cstdio>
#include <cstring>
#include <string>

#include "RegExp.h"
#include "Squirrel/Array.h"
#include "Squirrel/BaseLib.h"
#include "Squirrel/Class.h"
#include "Squirrel/SquirrelStdLib.h"

using namespace Squirrel;

namespace
{
	// Widths and precisions past this are refused: a format cannot ask for gigabytes.
	constexpr int kMaximumWidth = 4096;

	// Only the five printf flag characters are accepted, so a length modifier such as the 'l' in
	// "%ld" ends up read as the conversion and is refused.
	bool IsFormatFlag(char c)
	{
		return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0';
	}

	// Reads up to four digits; false when there are more or the number is too large.
	bool ReadFormatNumber(const char*& p, std::string& spec)
	{
		// The digits are copied into spec as they are read. Example: "123" gives 123 and is
		// accepted; "12345" fails at its fifth digit; "5000" has four digits but exceeds 4096, so
		// it fails. No digits at all leaves value at 0, so an absent width passes.
		int value = 0, digits = 0;
		while (*p >= '0' && *p <= '9')
		{
			if (++digits > 4)
				return false;
			value = value * 10 + (*p - '0');
			spec += *p++;
		}
		return value <= kMaximumWidth;
	}

	// Formats into text; returns false with the last error set on failure.
	bool Format(HSQUIRRELVM v, SQInteger formatIndex, std::string& text)
	{
		const SQChar* format;
		SQInteger formatLength;
		if (SQ_FAILED(sq_getstringandsize(v, formatIndex, &format, &formatLength)))
		{
			sq_throwerror(v, "string expected for the format");
			return false;
		}
		// The format is walked by pointer up to its byte length, not up to a zero byte.
		const char* end = format + formatLength;
		// Parameters are taken left to right from the slot after the format; top is the last slot
		// that may be read.
		SQInteger parameter = formatIndex + 1;
		SQInteger top = sq_gettop(v);
		// Each conversion's output is written here first; it is sized from the width limit plus
		// extra room.
		char buffer[kMaximumWidth + 64];
		for (const char* p = format; p < end;)
		{
			if (*p != '%')
			{
				text += *p++;
				continue;
			}
			++p;
			// "%%" emits a single percent and uses no parameter.
			if (p < end && *p == '%')
			{
				text += '%';
				++p;
				continue;
			}
			// spec rebuilds the checked specification for snprintf, for example "%-08.3" followed
			// by the conversion letter.
			std::string spec = "%";
			while (p < end && IsFormatFlag(*p))
				spec += *p++;
			if (!ReadFormatNumber(p, spec))
			{
				sq_throwerror(v, "invalid format");
				return false;
			}
			if (p < end && *p == '.')
			{
				spec += *p++;
				if (!ReadFormatNumber(p, spec))
				{
					sq_throwerror(v, "invalid format");
					return false;
				}
			}
			// A format that ends inside a specification, such as "abc%5", is refused.
			if (p >= end)
			{
				sq_throwerror(v, "invalid format");
				return false;
			}
			char conversion = *p++;
			// Example: "%q" is refused as an invalid format.
			if (!strchr("dicxXouseEfFgG", conversion))
			{
				sq_throwerror(v, "invalid format");
				return false;
			}
			// The parameter check comes after parsing, so a well-formed "%d" with nothing left to
			// format reports missing parameters, not a bad format.
			if (parameter > top)
			{
				sq_throwerror(v, "not enough parameters for the given format string");
				return false;
			}
			int length;
			switch (conversion)
			{
				case 's':
				{
					const SQChar* s;
					SQInteger size;
					if (SQ_FAILED(sq_getstringandsize(v, parameter, &s, &size)))
					{
						sq_throwerror(v, "string expected for the specified format");
						return false;
					}
					// Strings may be long: formatted in pieces when no width or precision shapes them.
					if (spec == "%")
					{
						// The bytes are appended by their size, so embedded zero bytes survive,
						// and a length of 0 tells the shared append below to add nothing.
						text.append(s, size_t(size));
						length = 0;
						break;
					}
					spec += 's';
					// With a width or precision, the chars pointer goes to snprintf, which reads
					// up to the first zero byte.
					length = snprintf(buffer, sizeof buffer, spec.c_str(), s);
					break;
				}
				case 'e':
				case 'E':
				case 'f':
				case 'F':
				case 'g':
				case 'G':
				{
					SQFloat f;
					if (sq_gettype(v, parameter) == OT_BOOL || SQ_FAILED(sq_getfloat(v, parameter, &f)))
					{
						sq_throwerror(v, "float expected for the specified format");
						return false;
					}
					spec += conversion;
					length = snprintf(buffer, sizeof buffer, spec.c_str(), double(f));
					break;
				}
				default:
				{
					SQInteger i;
					if (sq_gettype(v, parameter) == OT_BOOL || SQ_FAILED(sq_getinteger(v, parameter, &i)))
					{
						sq_throwerror(v, "integer expected for the specified format");
						return false;
					}
					if (conversion == 'c')
						spec += 'c';
					else
					{
						// The 'll' modifier matches the long long passed below, so "%x" becomes
						// "%llx" and prints all 64 bits; %c gets an int instead.
						spec += "ll";
						spec += conversion;
					}
					length = conversion == 'c' ? snprintf(buffer, sizeof buffer, spec.c_str(), int(i))
											   : snprintf(buffer, sizeof buffer, spec.c_str(), static_cast<long long>(i));
					break;
				}
			}
			// snprintf returns the length it wanted, which can exceed the buffer. Only what fits,
			// at most sizeof buffer - 1 bytes, is appended, and a negative result appends nothing.
			if (length > 0)
				text.append(buffer, size_t(length) < sizeof buffer ? size_t(length) : sizeof buffer - 1);
			// Each conversion, including a plain %s, uses exactly one parameter.
			++parameter;
		}
		return true;
	}

	// The format is argument 2 because slot 1 holds 'this'.
	SQInteger StringFormat(HSQUIRRELVM v)
	{
		std::string text;
		if (!Format(v, 2, text))
			return SQ_ERROR;
		sq_pushstring(v, text.data(), SQInteger(text.size()));
		return 1;
	}

	// The text goes to the VM's print function, if one is set, as the argument of "%s", so that
	// percent signs in the result are not read as a format again.
	SQInteger StringPrintf(HSQUIRRELVM v)
	{
		std::string text;
		if (!Format(v, 2, text))
			return SQ_ERROR;
		if (SQPRINTFUNCTION print = sq_getprintfunc(v))
			print(v, "%s", text.c_str());
		return 0;
	}

	// Only these six ASCII whitespace bytes count; bytes above 0x7F are never stripped.
	bool IsSpace(char c)
	{
		return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
	}

	// The right scan stops at begin, so a string of only spaces yields an empty string. Example: "
	// ab " stripped on both sides gives "ab".
	SQInteger Strip(HSQUIRRELVM v, bool bLeft, bool bRight)
	{
		std::string_view text = Argument(v, 2).String()->View();
		size_t begin = 0, end = text.size();
		if (bLeft)
			while (begin < end && IsSpace(text[begin]))
				++begin;
		if (bRight)
			while (end > begin && IsSpace(text[end - 1]))
				--end;
		sq_pushstring(v, text.data() + begin, SQInteger(end - begin));
		return 1;
	}

	SQInteger StringStrip(HSQUIRRELVM v)
	{
		return Strip(v, true, true);
	}

	SQInteger StringLStrip(HSQUIRRELVM v)
	{
		return Strip(v, true, false);
	}

	SQInteger StringRStrip(HSQUIRRELVM v)
	{
		return Strip(v, false, true);
	}

	SQInteger StringSplit(HSQUIRRELVM v)
	{
		std::string_view text = Argument(v, 2).String()->View();
		std::string_view separators = Argument(v, 3).String()->View();
		// The optional fourth argument turns on the skipping of empty pieces when it is not false.
		bool bSkipEmpty = sq_gettop(v) > 3 && !IsFalse(Argument(v, 4));
		if (separators.empty())
			return sq_throwerror(v, "empty separators string");
		Ref<CArray> pParts(CArray::Create(v->Shared(), 0));
		size_t start = 0;
		// i runs one past the end, so the end closes the last piece as a separator would. Example:
		// "a,,b" split on "," gives "a", "", "b", or "a", "b" when skipping. "a," gives only "a",
		// and an empty text gives an empty array.
		for (size_t i = 0; i <= text.size(); ++i)
		{
			bool bEnd = i == text.size();
			if (!bEnd && separators.find(text[i]) == std::string_view::npos)
				continue;
			// The piece after the last separator counts only when it is not empty.
			if ((i > start || (!bSkipEmpty && !bEnd)))
				pParts->Values().Push(CValue(v->Shared()->String(text.substr(start, i - start))));
			start = i + 1;
		}
		return Return(v, CValue(pParts));
	}

	SQInteger StringEscape(HSQUIRRELVM v)
	{
		std::string_view text = Argument(v, 2).String()->View();
		std::string escaped;
		escaped.reserve(text.size());
		// Example: a tab becomes \x09, a double quote \", and the byte 0x7F \x7f; bytes from 0x80
		// up are copied unchanged.
		for (char c : text)
		{
			switch (c)
			{
				case '"': escaped += "\\\""; break;
				case '\'': escaped += "\\'"; break;
				case '\\': escaped += "\\\\"; break;
				// A zero byte matches here before the control-character test, so it gets the short
				// form \0.
				case '\0': escaped += "\\0"; break;
				default:
					if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
					{
						char hex[8];
						snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
						escaped += hex;
					}
					else
						escaped += c;
					break;
			}
		}
		sq_pushstring(v, escaped.data(), SQInteger(escaped.size()));
		return 1;
	}

	SQInteger StringStartsWith(HSQUIRRELVM v)
	{
		std::string_view text = Argument(v, 2).String()->View();
		std::string_view prefix = Argument(v, 3).String()->View();
		// substr clamps to the text's length, so a prefix longer than the text compares unequal,
		// and an empty prefix always matches.
		sq_pushbool(v, text.substr(0, prefix.size()) == prefix);
		return 1;
	}

	SQInteger StringEndsWith(HSQUIRRELVM v)
	{
		std::string_view text = Argument(v, 2).String()->View();
		std::string_view suffix = Argument(v, 3).String()->View();
		// The length test comes first because substr with a start past the end would throw
		// std::out_of_range.
		sq_pushbool(v, text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix);
		return 1;
	}
}

namespace
{
	// Marks the instances whose user pointer is a compiled expression.
	const char kRegExpTag = 0;

	// The release hook set by the constructor; it deletes the compiled expression when the
	// instance dies.
	SQInteger ReleaseRegExp(SQUserPointer p, SQInteger)
	{
		delete static_cast<CRegExp*>(p);
		return 1;
	}

	// The tag check refuses instances of other classes, and a null pointer means the constructor
	// never stored an expression. RaiseFormatted throws, so the cast is reached only with a
	// pointer.
	CRegExp* RegExpOf(HSQUIRRELVM v)
	{
		SQUserPointer p = nullptr;
		if (SQ_FAILED(sq_getinstanceup(v, 1, &p, const_cast<char*>(&kRegExpTag), SQFalse)) || !p)
			v->RaiseFormatted("the regexp is invalid");
		return static_cast<CRegExp*>(p);
	}

	SQInteger RegExpConstructor(HSQUIRRELVM v)
	{
		// Held by unique_ptr until it is handed to the instance, so a compile error frees it on
		// return.
		auto pRegExp = std::make_unique<CRegExp>(Argument(v, 2).String()->View());
		if (!pRegExp->Valid())
			return sq_throwerror(v, pRegExp->Error().c_str());
		// The release hook is set only once the pointer is stored, so an instance whose
		// construction failed has nothing to free.
		sq_setinstanceup(v, 1, pRegExp.release());
		sq_setreleasehook(v, 1, ReleaseRegExp);
		return 0;
	}

	CValue Range(HSQUIRRELVM v, const CRegExp::SRange& range)
	{
		CSharedState* pShared = v->Shared();
		Ref<CTable> pTable(CTable::Create(pShared, 2));
		// Negative positions are reported as 0.
		pTable->NewSlot(CValue(pShared->String("begin")), CValue::Integer(range.begin < 0 ? 0 : range.begin));
		pTable->NewSlot(CValue(pShared->String("end")), CValue::Integer(range.end < 0 ? 0 : range.end));
		return CValue(pTable);
	}

	// Runs the search of argument 2 from the optional start of argument 3; false when nothing matches.
	bool SearchArguments(HSQUIRRELVM v, std::vector<CRegExp::SRange>& groups)
	{
		CRegExp* pRegExp = RegExpOf(v);
		std::string_view text = Argument(v, 2).String()->View();
		SQInteger start = ArgumentCount(v) > 2 ? IntegerArgument(v, 3) : 0;
		if (start < 0)
			v->RaiseFormatted("invalid starting position");
		// A start equal to the text's length is still searched; only a start past the end counts
		// as no match.
		if (size_t(start) > text.size())
			return false;
		CRegExp::EResult result = pRegExp->Search(text, size_t(start), groups);
		if (result == CRegExp::kTooComplex)
			v->RaiseFormatted("the expression is too complex for this text");
		// Any other result, including no match, gives false, which the callers return as null.
		return result == CRegExp::kMatch;
	}

	SQInteger RegExpSearch(HSQUIRRELVM v)
	{
		std::vector<CRegExp::SRange> groups;
		if (!SearchArguments(v, groups))
			return Return(v, CValue());
		// search returns only the first range, as a table with begin and end.
		return Return(v, Range(v, groups[0]));
	}

	SQInteger RegExpCapture(HSQUIRRELVM v)
	{
		std::vector<CRegExp::SRange> groups;
		if (!SearchArguments(v, groups))
			return Return(v, CValue());
		// capture returns one begin/end table per range, in the order of groups.
		Ref<CArray> pResult(CArray::Create(v->Shared(), 0));
		for (const CRegExp::SRange& range : groups)
			pResult->Values().Push(Range(v, range));
		return Return(v, CValue(pResult));
	}

	SQInteger RegExpMatch(HSQUIRRELVM v)
	{
		// match takes the whole text and has no start position.
		CRegExp::EResult result = RegExpOf(v)->Match(Argument(v, 2).String()->View());
		if (result == CRegExp::kTooComplex)
			v->RaiseFormatted("the expression is too complex for this text");
		return Return(v, CValue::Bool(result == CRegExp::kMatch));
	}

	SQInteger RegExpSubExpressionCount(HSQUIRRELVM v)
	{
		return Return(v, CValue::Integer(SQInteger(RegExpOf(v)->SubExpressionCount())));
	}

	SQInteger RegExpTypeOf(HSQUIRRELVM v)
	{
		sq_pushstring(v, "regexp", -1);
		return 1;
	}
}

// Formats like string.format, but from any stack index, and copies the result into the VM's
// scratch pad with a terminating zero; outlen excludes the terminator.
SQRESULT sqstd_format(HSQUIRRELVM v, SQInteger nformatstringidx, SQInteger* outlen, SQChar** output)
{
	std::string text;
	if (!Format(v, nformatstringidx, text))
		return SQ_ERROR;
	SQChar* pad = sq_getscratchpad(v, SQInteger(text.size() + 1));
	memcpy(pad, text.data(), text.size());
	pad[text.size()] = '\0';
	*outlen = SQInteger(text.size());
	*output = pad;
	return SQ_OK;
}

SQRESULT sqstd_register_stringlib(HSQUIRRELVM v)
{
	// The functions go into the table on top of the stack.
	CValue& table = v->At(-1);
	if (table.type != OT_TABLE)
		return sq_throwerror(v, "table expected");
	// A negative count means at least that many arguments, counting 'this'. The mask gives each
	// argument's type: "." any, "s" string, "n" number.
	RegisterFunctions(v->Shared(), table.Table(),
		{
			{"format", StringFormat, -2, ".s"},
			{"printf", StringPrintf, -2, ".s"},
			{"strip", StringStrip, 2, ".s"},
			{"lstrip", StringLStrip, 2, ".s"},
			{"rstrip", StringRStrip, 2, ".s"},
			{"split", StringSplit, -3, ".ss."},
			{"escape", StringEscape, 2, ".s"},
			{"startswith", StringStartsWith, 3, ".ss"},
			{"endswith", StringEndsWith, 3, ".ss"},
		});
	CSharedState* pShared = v->Shared();
	// The class is tagged with kRegExpTag's address, which RegExpOf checks before it uses the user
	// pointer.
	Ref<CClass> pClass = MakeNativeClass(pShared, const_cast<char*>(&kRegExpTag),
		{
			{"constructor", RegExpConstructor, 2, "xs"},
			{"search", RegExpSearch, -2, "xsn"},
			{"match", RegExpMatch, 2, "xs"},
			{"capture", RegExpCapture, -2, "xsn"},
			{"subexpcount", RegExpSubExpressionCount, 1, "x"},
			{"_typeof", RegExpTypeOf, 1, "x"},
		});
	table.Table()->NewSlot(CValue(pShared->String("regexp")), CValue(pClass));
	return SQ_OK;
}
