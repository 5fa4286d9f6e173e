#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include "Engine/Argument.h"

namespace Vantor3D
{
	namespace
	{
		constexpr double kTwoTo63 = 9223372036854775808.0;
		constexpr double kTwoTo64 = 18446744073709551616.0;

		// Script numbers can be anything: NaN gives 0 and values beyond the range saturate,
		// where a plain cast would be undefined.
		int64_t TruncateToInt64(double value)
		{
			if (std::isnan(value))
				return 0;
			if (value >= kTwoTo63)
				return std::numeric_limits<int64_t>::max();
			if (value < -kTwoTo63)
				return std::numeric_limits<int64_t>::min();
			return static_cast<int64_t>(value);
		}

		template<class T>
		T FromInteger(int64_t value)
		{
			// Narrowing keeps the low bits; unsigned targets see the two's complement.
			return static_cast<T>(value);
		}

		template<class T>
		T FromFloating(double value)
		{
			if constexpr (std::is_floating_point_v<T>)
				return static_cast<T>(value);
			else if constexpr (std::is_same_v<T, int32_t>)
				return static_cast<int32_t>(std::clamp<int64_t>(TruncateToInt64(value), std::numeric_limits<int32_t>::min(),
					std::numeric_limits<int32_t>::max()));
			else if constexpr (std::is_same_v<T, uint64_t>)
			{
				// The upper half of the unsigned range has no signed counterpart.
				if (value >= kTwoTo64)
					return std::numeric_limits<uint64_t>::max();
				if (value >= kTwoTo63)
					return static_cast<uint64_t>(value);
				return static_cast<uint64_t>(TruncateToInt64(value));
			}
			else
				return static_cast<T>(TruncateToInt64(value));
		}
	}

	template<class T>
	bool CArgument::ConvertNumber(T& value) const
	{
		switch (m_Type)
		{
			case ARGUMENT_INTEGER: value = FromInteger<T>(static_cast<const CArgumentInteger*>(this)->m_Value); return true;
			case ARGUMENT_LONGINTEGER:
				value = FromInteger<T>(static_cast<const CArgumentLongInteger*>(this)->m_Value);
				return true;
			case ARGUMENT_FLOAT: value = FromFloating<T>(static_cast<const CArgumentFloat*>(this)->m_Value); return true;
			case ARGUMENT_DOUBLE: value = FromFloating<T>(static_cast<const CArgumentDouble*>(this)->m_Value); return true;
			default: VANTOR_ASSERT(IsNumber()); return false;
		}
	}

	bool CArgument::ToNumber(int32_t& value) const
	{
		return ConvertNumber(value);
	}

	bool CArgument::ToNumber(uint32_t& value) const
	{
		return ConvertNumber(value);
	}

	bool CArgument::ToNumber(int64_t& value) const
	{
		return ConvertNumber(value);
	}

	bool CArgument::ToNumber(uint64_t& value) const
	{
		return ConvertNumber(value);
	}

	bool CArgument::ToNumber(float& value) const
	{
		return ConvertNumber(value);
	}

	bool CArgument::ToNumber(double& value) const
	{
		return ConvertNumber(value);
	}
}
