// The system library.

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "Squirrel/BaseLib.h"
#include "Squirrel/SquirrelStdLib.h"

using namespace Squirrel;

namespace
{
	SQInteger SystemClock(HSQUIRRELVM v)
	{
		// Processor time used by the program, in seconds, as a float.
		return Return(v, CValue::Float(SQFloat(double(clock()) / CLOCKS_PER_SEC)));
	}

	SQInteger SystemTime(HSQUIRRELVM v)
	{
		return Return(v, CValue::Integer(SQInteger(time(nullptr))));
	}

	SQInteger SystemDate(HSQUIRRELVM v)
	{
		// The time defaults to now. A third argument equal to the character code 'u' selects UTC,
		// and anything else selects local time. The _r forms fill the local struct, not shared
		// static storage.
		time_t t = ArgumentCount(v) > 1 ? time_t(IntegerArgument(v, 2)) : time(nullptr);
		bool bUtc = ArgumentCount(v) > 2 && IntegerArgument(v, 3) == 'u';
		struct tm date;
		if (!(bUtc ? gmtime_r(&t, &date) : localtime_r(&t, &date)))
			return sq_throwerror(v, "crt api failure");
		CSharedState* pShared = v->Shared();
		// The fields keep the C library's ranges: month and yday count from 0, wday counts from
		// Sunday as 0, and year is the full year.
		Ref<CTable> pResult(CTable::Create(pShared, 8));
		auto set = [&](const char* key, int value) {
			pResult->NewSlot(CValue(pShared->String(key)), CValue::Integer(value));
		};
		set("sec", date.tm_sec);
		set("min", date.tm_min);
		set("hour", date.tm_hour);
		set("day", date.tm_mday);
		set("month", date.tm_mon);
		set("year", date.tm_year + 1900);
		set("wday", date.tm_wday);
		set("yday", date.tm_yday);
		return Return(v, CValue(pResult));
	}

	SQInteger SystemGetEnv(HSQUIRRELVM v)
	{
		// An unset variable returns null rather than an empty string.
		const char* value = getenv(Argument(v, 2).String()->Chars());
		if (!value)
			return Return(v, CValue());
		sq_pushstring(v, value, -1);
		return 1;
	}

	SQInteger SystemRemove(HSQUIRRELVM v)
	{
		if (remove(Argument(v, 2).String()->Chars()) == -1)
			return sq_throwerror(v, "remove() failed");
		return 0;
	}

	SQInteger SystemRename(HSQUIRRELVM v)
	{
		if (rename(Argument(v, 2).String()->Chars(), Argument(v, 3).String()->Chars()) == -1)
			return sq_throwerror(v, "rename() failed");
		return 0;
	}

	SQInteger SystemSystem(HSQUIRRELVM v)
	{
		// The status from system is returned as it comes, without interpretation.
		return Return(v, CValue::Integer(system(Argument(v, 2).String()->Chars())));
	}
}

SQRESULT sqstd_register_systemlib(HSQUIRRELVM v)
{
	CValue& table = v->At(-1);
	if (table.type != OT_TABLE)
		return sq_throwerror(v, "table expected");
	RegisterFunctions(v->Shared(), table.Table(),
		{
			{"clock", SystemClock, 1, nullptr},
			{"time", SystemTime, 1, nullptr},
			{"date", SystemDate, -1, ".nn"},
			{"getenv", SystemGetEnv, 2, ".s"},
			{"remove", SystemRemove, 2, ".s"},
			{"rename", SystemRename, 3, ".ss"},
			{"system", SystemSystem, 2, ".s"},
		});
	return SQ_OK;
}
