/*
 * Converts any of the four numeric argument types to a requested C++ number. ConvertNumber
 * switches on m_Type, reads the stored value from the concrete subclass, and passes it to
 * FromInteger or FromFloating depending on whether the source is an integer or floating type.
 */
#include "NumberConversion.h"
#include "Engine/Argument.h"

namespace Vantor3D
{
	using NumberConversion::FromFloating;
	using NumberConversion::FromInteger;

	template<class T>
	bool CArgument::ConvertNumber(T& value) const
	{
		// Any non-numeric type returns false and leaves value untouched, and it trips the IsNumber
		// assert.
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

	// Each overload only instantiates ConvertNumber for its own type, here in the file that
	// defines the template.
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
