#pragma once

#include <cstring>

#include "Object.h"

namespace Squirrel
{
	class CString;
	class CTable;
	class CArray;
	class CClosure;
	class CNativeClosure;
	class CGenerator;
	class CThread;
	class CFunctionProto;
	class CClass;
	class CInstance;
	class CWeakRef;
	class COuter;
	class CUserData;

	// A value owned by engine code: the API's plain object plus the counted reference it holds.
	// Values move between places with memcpy semantics (no count changes), which the stack and
	// the containers rely on when they grow.
	class CValue : public SQObject
	{
	public:
		CValue()
		{
			type = OT_NULL;
			value.nInteger = 0;
		}
		CValue(const SQObject& other)
		{
			type = other.type;
			value = other.value;
			AddRef();
		}
		CValue(const CValue& other) : CValue(static_cast<const SQObject&>(other)) {}
		CValue(CValue&& other) noexcept
		{
			type = other.type;
			value = other.value;
			other.type = OT_NULL;
			other.value.nInteger = 0;
		}
		template<class T, class = decltype(T::kType)>
		CValue(T* pObject)
		{
			if (pObject)
			{
				type = T::kType;
				value.pReference = static_cast<CRefCounted*>(pObject);
				AddRefObject(pObject);
			}
			else
			{
				type = OT_NULL;
				value.nInteger = 0;
			}
		}
		template<class T, class = decltype(T::kType)>
		CValue(const Ref<T>& object) : CValue(object.Get())
		{
		}
		~CValue() { Release(); }

		CValue& operator=(const CValue& other) { return *this = static_cast<const SQObject&>(other); }
		CValue& operator=(const SQObject& other)
		{
			if (IsRefCounted(other.type))
				AddRefObject(RefOf(other));
			SQObject old = *this;
			type = other.type;
			value = other.value;
			if (IsRefCounted(old.type))
				ReleaseObject(RefOf(old));
			return *this;
		}
		CValue& operator=(CValue&& other) noexcept
		{
			if (this != &other)
			{
				SQObject old = *this;
				type = other.type;
				value = other.value;
				other.type = OT_NULL;
				other.value.nInteger = 0;
				if (IsRefCounted(old.type))
					ReleaseObject(RefOf(old));
			}
			return *this;
		}

		static CValue Integer(SQInteger i)
		{
			CValue v;
			v.type = OT_INTEGER;
			v.value.nInteger = i;
			return v;
		}
		static CValue Float(SQFloat f)
		{
			CValue v;
			v.type = OT_FLOAT;
			v.value.nInteger = 0;
			v.value.fFloat = f;
			return v;
		}
		static CValue Bool(bool b)
		{
			CValue v;
			v.type = OT_BOOL;
			v.value.nInteger = b ? 1 : 0;
			return v;
		}
		static CValue UserPointer(SQUserPointer p)
		{
			CValue v;
			v.type = OT_USERPOINTER;
			v.value.pUserPointer = p;
			return v;
		}

		void SetNull()
		{
			SQObject old = *this;
			type = OT_NULL;
			value.nInteger = 0;
			if (IsRefCounted(old.type))
				ReleaseObject(RefOf(old));
		}
		void SetInteger(SQInteger i)
		{
			if (IsRefCounted(type))
				SetNull();
			type = OT_INTEGER;
			value.nInteger = i;
		}
		void SetFloat(SQFloat f)
		{
			if (IsRefCounted(type))
				SetNull();
			type = OT_FLOAT;
			value.nInteger = 0;
			value.fFloat = f;
		}
		void SetBool(bool b)
		{
			if (IsRefCounted(type))
				SetNull();
			type = OT_BOOL;
			value.nInteger = b ? 1 : 0;
		}

		bool IsNull() const { return type == OT_NULL; }
		bool Is(SQObjectType t) const { return type == t; }
		SQInteger Integer() const { return value.nInteger; }
		SQFloat Float() const { return value.fFloat; }
		bool BoolValue() const { return value.nInteger != 0; }
		CRefCounted* Reference() const { return RefOf(*this); }

		// The typed accessors below are templates so that they compile where the class is
		// complete, not where this header is.
		template<class T>
		T* As() const
		{
			return static_cast<T*>(RefOf(*this));
		}
		template<class T = CString>
		T* String() const
		{
			return As<T>();
		}
		template<class T = CTable>
		T* Table() const
		{
			return As<T>();
		}
		template<class T = CArray>
		T* Array() const
		{
			return As<T>();
		}
		template<class T = CClosure>
		T* Closure() const
		{
			return As<T>();
		}
		template<class T = CNativeClosure>
		T* NativeClosure() const
		{
			return As<T>();
		}
		template<class T = CClass>
		T* Class() const
		{
			return As<T>();
		}
		template<class T = CInstance>
		T* Instance() const
		{
			return As<T>();
		}
		template<class T = CGenerator>
		T* Generator() const
		{
			return As<T>();
		}
		template<class T = CThread>
		T* Thread() const
		{
			return As<T>();
		}
		template<class T = CWeakRef>
		T* WeakRef() const
		{
			return As<T>();
		}
		template<class T = CUserData>
		T* UserData() const
		{
			return As<T>();
		}

		bool IsNumeric() const { return (type & SQ_TYPEFLAG_NUMERIC) != 0; }
		// The number as a float, for an integer or a float.
		SQFloat ToFloat() const { return type == OT_INTEGER ? SQFloat(value.nInteger) : value.fFloat; }
		SQInteger ToInteger() const;

		// Swaps contents without touching counts.
		void Swap(CValue& other) noexcept
		{
			SQObject t = *this;
			static_cast<SQObject&>(*this) = other;
			static_cast<SQObject&>(other) = t;
		}

	private:
		void AddRef()
		{
			if (IsRefCounted(type))
				AddRefObject(RefOf(*this));
		}
		void Release()
		{
			if (IsRefCounted(type))
				ReleaseObject(RefOf(*this));
		}
	};

	// A float truncated toward zero; values outside the integer range (and NaN) give the
	// smallest integer, as the processor's own conversion does.
	inline SQInteger FloatToInteger(double f)
	{
		if (!(f >= -9223372036854775808.0 && f < 9223372036854775808.0))
			return INT64_MIN;
		return SQInteger(f);
	}

	// null, false, 0 and 0.0 are false; everything else is true.
	inline bool IsFalse(const SQObject& v)
	{
		if (!(v.type & SQ_TYPEFLAG_CANBEFALSE))
			return false;
		if (v.type == OT_FLOAT)
			return v.value.fFloat == 0.0f;
		return v.value.nInteger == 0;
	}

	inline SQInteger CValue::ToInteger() const
	{
		return type == OT_FLOAT ? FloatToInteger(value.fFloat) : value.nInteger;
	}

	// The identity comparison the VM's == uses for values of the same type (strings by
	// content, numbers by value), without metamethods.
	bool ValuesEqual(const SQObject& a, const SQObject& b);

	// The name typeof and error messages give a type ("integer", "function", ...).
	const char* TypeName(SQObjectType type);

	// Hash of a value used as a table key.
	SQHash HashValue(const SQObject& v);
}
