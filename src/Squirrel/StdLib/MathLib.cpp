// The math library.

#include <cmath>
#include <cstdlib>

#include "Squirrel/BaseLib.h"
#include "Squirrel/SquirrelStdLib.h"

using namespace Squirrel;

namespace
{
	SQFloat FloatArgument(HSQUIRRELVM v, SQInteger index)
	{
		// Accepts integers as well as floats by converting through ToFloat.
		return Argument(v, index).ToFloat();
	}

	// One wrapper per single-argument C math function; the argument and result pass through
	// double, and the result is stored as a script float.
	template<double (*F)(double)>
	SQInteger Unary(HSQUIRRELVM v)
	{
		return Return(v, CValue::Float(SQFloat(F(double(FloatArgument(v, 2))))));
	}

	SQInteger MathAtan2(HSQUIRRELVM v)
	{
		return Return(v, CValue::Float(SQFloat(atan2(double(FloatArgument(v, 2)), double(FloatArgument(v, 3))))));
	}

	SQInteger MathPow(HSQUIRRELVM v)
	{
		return Return(v, CValue::Float(SQFloat(pow(double(FloatArgument(v, 2)), double(FloatArgument(v, 3))))));
	}

	SQInteger MathSrand(HSQUIRRELVM v)
	{
		// The seed is converted to unsigned, so on wide integers only its low bits count; rand and
		// srand share the C library's single generator state.
		srand(static_cast<unsigned>(IntegerArgument(v, 2)));
		return 0;
	}

	SQInteger MathRand(HSQUIRRELVM v)
	{
		return Return(v, CValue::Integer(rand()));
	}

	SQInteger MathAbs(HSQUIRRELVM v)
	{
		CValue& x = Argument(v, 2);
		if (x.type == OT_INTEGER)
			return Return(v, CValue::Integer(x.Integer() < 0 ? SQInteger(0 - uint64_t(x.Integer())) : x.Integer()));
		// A float argument also yields an integer, because its absolute value goes through
		// FloatToInteger; fabs is the variant that keeps a float.
		return Return(v, CValue::Integer(FloatToInteger(fabs(double(x.Float())))));
	}
}

SQRESULT sqstd_register_mathlib(HSQUIRRELVM v)
{
	CValue& table = v->At(-1);
	if (table.type != OT_TABLE)
		return sq_throwerror(v, "table expected");
	CSharedState* pShared = v->Shared();
	RegisterFunctions(pShared, table.Table(),
		{
			{"sqrt", Unary<sqrt>, 2, ".n"},
			{"sin", Unary<sin>, 2, ".n"},
			{"cos", Unary<cos>, 2, ".n"},
			{"asin", Unary<asin>, 2, ".n"},
			{"acos", Unary<acos>, 2, ".n"},
			{"log", Unary<log>, 2, ".n"},
			{"log10", Unary<log10>, 2, ".n"},
			{"tan", Unary<tan>, 2, ".n"},
			{"atan", Unary<atan>, 2, ".n"},
			{"atan2", MathAtan2, 3, ".nn"},
			{"pow", MathPow, 3, ".nn"},
			{"floor", Unary<floor>, 2, ".n"},
			{"ceil", Unary<ceil>, 2, ".n"},
			{"exp", Unary<exp>, 2, ".n"},
			{"srand", MathSrand, 2, ".n"},
			{"rand", MathRand, 1, nullptr},
			{"fabs", Unary<fabs>, 2, ".n"},
			{"abs", MathAbs, 2, ".n"},
		});
	// RAND_MAX lets scripts scale rand() results to a range.
	table.Table()->NewSlot(CValue(pShared->String("RAND_MAX")), CValue::Integer(RAND_MAX));
	table.Table()->NewSlot(CValue(pShared->String("PI")), CValue::Float(SQFloat(M_PI)));
	return SQ_OK;
}
