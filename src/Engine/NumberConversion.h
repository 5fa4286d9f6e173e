#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace Vantor3D
{
	// The number conversions of argument values, shared by the values themselves and by the
	// scalars a native call holds in place, so both convert alike.
	namespace NumberConversion
	{
		constexpr double kTwoTo63 = 9223372036854775808.0;
		constexpr double kTwoTo64 = 18446744073709551616.0;

		// Script numbers can be anything: NaN gives 0 and values beyond the range saturate,
		// where a plain cast would be undefined.
		inline int64_t TruncateToInt64(double value)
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
}
