#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Engine/Argument.h"
#include "Engine/Mathematics/Matrix4x4.h"
#include "Engine/Mathematics/Vector.h"
#include "Engine/VantorReference.h"

namespace Vantor3D
{
	class CFunction;
	class CReflectionRoot;
	class CScriptEnvironment;
	class ReflectedClass;
	class Stream;

	// The last native error: at most this many characters reach the script.
	constexpr size_t kMaximumErrorText = 1023;

	// The process-wide error text (natives and scripts run on the main thread only).
	const char* GetErrorText();
	void SetErrorText(const char* text);

	// The values that cross one native call, arguments or results, in order: nil, undefined,
	// booleans, numbers and short strings are held here by value, so a call makes no argument
	// object for them; any other value comes as an argument value. Who asks for a scalar as an
	// argument value gets one made on the first request, kept until Clear.
	class CArgumentSlots
	{
	public:
		// Strings up to this many bytes are copied in place; longer ones become argument values.
		static constexpr size_t kMaximumShortString = 63;

		void AddNull() { AddScalar(ARGUMENT_NIL); }
		void AddUndefined() { AddScalar(ARGUMENT_UNDEFINED); }
		void AddBoolean(bool value) { AddScalar(ARGUMENT_BOOLEAN).boolean = value; }
		void AddNumber(int32_t value) { AddScalar(ARGUMENT_INTEGER).integer = value; }
		void AddNumber(int64_t value) { AddScalar(ARGUMENT_LONGINTEGER).integer = value; }
		void AddNumber(float value) { AddScalar(ARGUMENT_FLOAT).number = value; }
		void AddNumber(double value) { AddScalar(ARGUMENT_DOUBLE).number = value; }
		// Copies the bytes (they may hold NULs); null gives the empty string.
		void AddString(const char* text, size_t length);
		void AddBytes(const uint8_t* data, size_t size);
		// Appends the value itself; undefined for null.
		void Append(Strong<CArgument> pValue);
		// Forgets every value and lets go of those made or added for the call.
		void Clear();

		size_t GetCount() const { return m_Count; }
		// The argument's type code; ARGUMENT_NIL beyond the end.
		uint8_t GetType(size_t index) const { return index < m_Count ? m_Slots[index].type : uint8_t{ARGUMENT_NIL}; }
		// The argument as an argument value (no count taken), or null beyond the end.
		CArgument* Get(size_t index);
		// The argument's own value when it is held as one, null for a scalar held in place (the
		// checks of vectors, objects, functions and streams accept no scalar anyway).
		CArgument* GetHeld(size_t index) const { return index < m_Count ? m_Slots[index].pValue : nullptr; }
		// The number conversions of CArgument::ToNumber; false for anything but a number.
		template<class T>
		bool ToNumber(size_t index, T& value) const;
		// Whether the argument is a boolean; value receives it.
		bool ToBoolean(size_t index, bool& value) const;
		// The bytes and length of a string argument; null for anything else.
		const char* ToString(size_t index, size_t* pLength) const;
		// Appends a copy of the argument to an array (undefined beyond the end), making no
		// argument value for a scalar beyond the copy.
		void CopyTo(size_t index, CArgumentArray& to) const;

	protected:
		struct tSlot
		{
			uint8_t type;
			union
			{
				bool boolean;
				int64_t integer;
				double number;
			};
			// The argument value, when the argument is held as one.
			CArgument* pValue;
			uint32_t length;
			char text[kMaximumShortString + 1];
		};

		tSlot& AddSlot()
		{
			if (m_Count == m_Slots.size())
				m_Slots.emplace_back();
			return m_Slots[m_Count++];
		}
		tSlot& AddScalar(uint8_t type)
		{
			tSlot& slot = AddSlot();
			slot.type = type;
			slot.pValue = nullptr;
			return slot;
		}
		static Strong<CArgument> MakeValue(const tSlot& slot);

		// Slots beyond m_Count are left over from earlier calls, ready for reuse.
		std::vector<tSlot> m_Slots;
		size_t m_Count = 0;
		// The values this call owns: made on request or appended.
		std::vector<Strong<CArgument>> m_Held;
	};

	// The arguments of one native call, added by the bindings or borrowed from an array.
	class CNativeArguments : public CArgumentSlots
	{
	public:
		// The elements of pArray, borrowed: the array must outlive the call.
		void Borrow(const CArgumentArray* pArray);
	};

	// The results of a call: what a native hands back, and what a script function returns to
	// its caller. A binding reads a scalar straight from its slot (GetType, ToNumber,
	// ToBoolean, ToString) and any other result through GetHeld.
	class CReturnValue : public CArgumentSlots
	{
	public:
		using CArgumentSlots::AddString;
		// A NUL-terminated text; null gives the empty string.
		void AddString(const char* text);
		void AddVector2D(const CVector2D& value);
		void AddVector3D(const CVector3D& value);
		// Null gives nil; an object gives its own argument value (elements give net objects).
		void AddObject(CBaseObject* pObject);
		// Appends a clone; undefined when there is nothing to clone.
		void Add(const CArgument* pValue);
		// Appends every result to pTo and leaves this one empty.
		void Move(CReturnValue* pTo);
		void Move(CArgumentArray* pTo);
	};

	// The state of one native call: who calls, with which arguments, and the results. The
	// Check operations validate argument i (0-based); on failure they report
	// "Expected <kind> for argument <i + 1>" and return false.
	class CNativeState
	{
	public:
		// Empties the error text. The arguments are pArguments' elements (borrowed; null for
		// none) or, for a binding's call, those added through GetArguments before Begin.
		CNativeState(CReflectionRoot* pScripting, CScriptEnvironment* pEnvironment, CArgumentArray* pArguments);
		CNativeState(const CNativeState&) = delete;
		CNativeState& operator=(const CNativeState&) = delete;

		// Makes a finished state ready for another call with the arguments added to it since,
		// as if newly constructed: the bindings keep their states to spare the allocations of
		// a fresh one on every call.
		void Begin(CReflectionRoot* pScripting, CScriptEnvironment* pEnvironment);
		// Lets go of the finished call's arguments, results and objects; the error text stays.
		// Only what the call touched is reset.
		void Finish();

		// Where a binding adds the arguments of the next call.
		CNativeArguments& GetArguments() { return m_Arguments; }
		size_t GetArgumentCount() const { return m_Arguments.GetCount(); }
		// The argument (no count taken), or null beyond the end.
		CArgument* GetArgument(size_t index) { return m_Arguments.Get(index); }
		// Appends a copy of the argument to an array (undefined beyond the end).
		void CopyArgument(size_t index, CArgumentArray& to) const { m_Arguments.CopyTo(index, to); }
		CReflectionRoot* GetScripting() const { return m_pScripting; }
		CScriptEnvironment* GetEnvironment() const { return m_pEnvironment; }

		bool CheckBoolean(int index, bool& value);
		bool CheckNumber(int index, uint8_t& value);
		bool CheckNumber(int index, int32_t& value);
		bool CheckNumber(int index, uint32_t& value);
		bool CheckNumber(int index, int64_t& value);
		bool CheckNumber(int index, uint64_t& value);
		bool CheckNumber(int index, float& value);
		bool CheckNumber(int index, double& value);
		// The string's bytes (NUL-terminated, they may hold NULs) or null.
		const char* CheckString(int index, size_t* pLength = nullptr);
		// A vector value or an array of exactly two (three) numbers.
		bool CheckVector2D(int index, CVector2D& value);
		bool CheckVector3D(int index, CVector3D& value);
		bool CheckMatrix4x4(int index, CMatrix4x4& value);
		// An object whose class is pClass or derives from it (any object when pClass is null);
		// null or undefined too when allowNull, giving null.
		bool CheckClass(ReflectedClass* pClass, int index, bool allowNull, CBaseObject** ppObject);
		template<class T>
		bool CheckClass(ReflectedClass* pClass, int index, bool allowNull, T** ppObject)
		{
			CBaseObject* pObject = nullptr;
			if (!CheckClass(pClass, index, allowNull, &pObject))
				return false;
			*ppObject = static_cast<T*>(pObject);
			return true;
		}
		// Any object; null on failure, naming kind in the message.
		CBaseObject* CheckReferenceable(int index, const char* kind = "Instance");
		// A function value (or a "Function" object); null on failure.
		CFunction* CheckFunction(int index);
		// The open stream of a script Stream object; null on failure.
		Stream* CheckStream(int index);

		// The object the method was called on, if it is a pClass (any object for null).
		bool GetThis(ReflectedClass* pClass, CBaseObject** ppObject);
		template<class T>
		bool GetThis(ReflectedClass* pClass, T** ppObject)
		{
			CBaseObject* pObject = nullptr;
			if (!GetThis(pClass, &pObject))
				return false;
			*ppObject = static_cast<T*>(pObject);
			return true;
		}
		void SetThis(CBaseObject* pThis) { m_pThis = pThis; }

		// Stores the message as the error text (cut to kMaximumErrorText) and returns false.
		bool Error(const char* format, ...) __attribute__((format(printf, 2, 3)));
		bool HasError() const { return m_bHasError; }

		// Hands out a stream as a new script Stream object (holding nothing for null).
		void ReturnStream(Stream* pStream);

		CReturnValue m_RVal;

	private:
		// The object an argument stands for. Maths values are turned back into objects of
		// their class here, so object-level natives accept them like any instance.
		CBaseObject* GetObjectArgument(CArgument* pArgument);
		bool ExpectedError(const char* kind, int index);
		template<class T>
		bool CheckInteger(int index, T& value);

		CReflectionRoot* m_pScripting;
		CScriptEnvironment* m_pEnvironment;
		CNativeArguments m_Arguments;
		bool m_bHasError = false;
		Weak<CBaseObject> m_pThis;
		// Objects made for maths values live as long as the call.
		std::vector<Strong<CBaseObject>> m_Materialised;
	};
}
