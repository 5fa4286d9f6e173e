// Built-in methods of integers, floats, bools and strings.

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "BaseLib.h"

namespace Squirrel
{
	namespace
	{
		// Registered with the mask "n|b", so self is an integer, float or bool; bools map to 1.0
		// or 0.0.
		SQInteger NumberToFloat(HSQUIRRELVM v)
		{
			CValue& self = Argument(v, 1);
			if (self.type == OT_BOOL)
				return Return(v, CValue::Float(self.BoolValue() ? 1.0f : 0.0f));
			return Return(v, CValue::Float(self.ToFloat()));
		}

		SQInteger NumberToInteger(HSQUIRRELVM v)
		{
			CValue& self = Argument(v, 1);
			if (self.type == OT_BOOL)
				return Return(v, CValue::Integer(self.BoolValue() ? 1 : 0));
			return Return(v, CValue::Integer(self.ToInteger()));
		}

		SQInteger ValueToString(HSQUIRRELVM v)
		{
			return Return(v, v->ToString(CValue(Argument(v, 1))));
		}

		// Only the low byte survives the char cast, so with 8-bit char 321 gives "A", code 65.
		SQInteger NumberToChar(HSQUIRRELVM v)
		{
			char c = char(Argument(v, 1).ToInteger());
			return Return(v, CValue(v->Shared()->String(std::string_view(&c, 1))));
		}

		SQInteger ValueWeakRef(HSQUIRRELVM v)
		{
			return Return(v, WeakRefOf(Argument(v, 1)));
		}

		SQInteger StringLength(HSQUIRRELVM v)
		{
			return Return(v, CValue::Integer(SQInteger(Argument(v, 1).String()->Length())));
		}

		// Base 0 lets strtoll choose from the prefix ("0x1f" gives 31); otherwise 2 to 36. Only an
		// unconverted start raises, so "12abc" gives 12, and out-of-range text is clamped by
		// strtoll.
		SQInteger StringToInteger(HSQUIRRELVM v)
		{
			CString* pString = Argument(v, 1).String();
			int base = ArgumentCount(v) > 1 ? int(IntegerArgument(v, 2)) : 10;
			if (base != 0 && (base < 2 || base > 36))
				v->RaiseFormatted("invalid base");
			const char* start = pString->Chars();
			char* end = nullptr;
			errno = 0;
			long long value = strtoll(start, &end, base);
			if (end == start)
				v->RaiseFormatted("cannot convert the string");
			return Return(v, CValue::Integer(value));
		}

		// Parses the leading number only, so "1.5x" gives 1.5.
		SQInteger StringToFloat(HSQUIRRELVM v)
		{
			const char* start = Argument(v, 1).String()->Chars();
			char* end = nullptr;
			double value = strtod(start, &end);
			if (end == start)
				v->RaiseFormatted("cannot convert the string");
			return Return(v, CValue::Float(SQFloat(value)));
		}

		// SliceRange has already checked the bounds, so substr stays inside: "hello".slice(1, -1)
		// gives start 1, end 4, "ell".
		SQInteger StringSlice(HSQUIRRELVM v)
		{
			CString* pString = Argument(v, 1).String();
			SQInteger start, end;
			SliceRange(v, SQInteger(pString->Length()), start, end);
			return Return(v, CValue(v->Shared()->String(pString->View().substr(size_t(start), size_t(end - start)))));
		}

		// A start outside 0 to length returns null instead of raising; the result counts from the
		// string's start, so "abcabc".find("c", 3) gives 5.
		SQInteger StringFind(HSQUIRRELVM v)
		{
			std::string_view text = Argument(v, 1).String()->View();
			std::string_view what = Argument(v, 2).String()->View();
			SQInteger start = ArgumentCount(v) > 2 ? IntegerArgument(v, 3) : 0;
			if (start < 0 || size_t(start) > text.size())
				return Return(v, CValue());
			size_t found = text.find(what, size_t(start));
			if (found == std::string_view::npos)
				return Return(v, CValue());
			return Return(v, CValue::Integer(SQInteger(found)));
		}

		// Works on a copy. Each byte goes through unsigned char so bytes above 127 reach change as
		// non-negative values.
		SQInteger ChangeCase(HSQUIRRELVM v, int (*change)(int))
		{
			CString* pString = Argument(v, 1).String();
			std::string text(pString->View());
			for (char& c : text)
				c = char(change(static_cast<unsigned char>(c)));
			return Return(v, CValue(v->Shared()->String(text)));
		}

		SQInteger StringToLower(HSQUIRRELVM v)
		{
			// Maps only ASCII letters, whatever the C locale says.
			return ChangeCase(v, [](int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
		}

		SQInteger StringToUpper(HSQUIRRELVM v)
		{
			return ChangeCase(v, [](int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; });
		}
	}

	void RegisterNumberAndStringDelegates(CSharedState* pShared)
	{
		// The count 1 is self alone; -1 and -2 make ParameterCount report 255 for tointeger, slice
		// and find. Their masks give types for self and each optional argument.
		RegisterFunctions(pShared, pShared->m_defaultDelegates[DD_NUMBER].Table(),
			{
				{"tofloat", NumberToFloat, 1, "n|b"},
				{"tostring", ValueToString, 1, "."},
				{"tointeger", NumberToInteger, 1, "n|b"},
				{"tochar", NumberToChar, 1, "n|b"},
				{"weakref", ValueWeakRef, 1, nullptr},
			});
		RegisterFunctions(pShared, pShared->m_defaultDelegates[DD_STRING].Table(),
			{
				{"len", StringLength, 1, "s"},
				{"tointeger", StringToInteger, -1, "sn"},
				{"tofloat", StringToFloat, 1, "s"},
				{"tostring", ValueToString, 1, "."},
				{"slice", StringSlice, -2, "snn"},
				{"find", StringFind, -2, "ssn"},
				{"tolower", StringToLower, 1, "s"},
				{"toupper", StringToUpper, 1, "s"},
				{"weakref", ValueWeakRef, 1, nullptr},
			});
	}
}
