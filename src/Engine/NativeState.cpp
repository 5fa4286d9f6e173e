/*
 * Holds what one native script call works with: its arguments, the values it returns, the object
 * bound as 'this', and the error text. Arguments live in slots that keep scalars and short strings
 * inline and hold other values by reference. Get turns an inline slot into a value only when
 * asked, while ToNumber, ToBoolean, ToString and CopyTo read the inline form directly. The Check
 * methods convert argument index into the wanted type; on failure they write an 'Expected ...'
 * message through Error and set the error flag. The error text is one buffer shared by every
 * state, emptied by the constructor and by Begin, and Finish drops return values, materialised
 * objects and arguments.
 */
#include "Engine/NativeState.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ArgumentCodec.h"
#include "NumberConversion.h"
#include "Engine/Assert.h"
#include "Engine/Function.h"
#include "Engine/Reflection.h"
#include "Engine/ScriptStream.h"

namespace Vantor3D
{
	namespace
	{
		// Natives format their messages into this much room before the cut to the error text.
		constexpr size_t kMaximumFormattedError = 4096;

		// Shared by every native state; writes go through SetErrorText, which keeps it
		// NUL-terminated within kMaximumErrorText bytes.
		char g_szErrorText[kMaximumErrorText + 1];

		// A cut never leaves half a UTF-8 sequence at the end: the engines expect valid text.
		size_t TrimToCharacter(const char* text, size_t length)
		{
			// Walks back over continuation bytes (bit pattern 10xxxxxx) to the last lead byte.
			size_t end = length;
			while (end > 0 && (static_cast<uint8_t>(text[end - 1]) & 0xC0) == 0x80)
				--end;
			// Text made only of continuation bytes, or empty text, has no lead byte to judge, so
			// the length stands.
			if (end == 0)
				return length;
			uint8_t lead = static_cast<uint8_t>(text[end - 1]);
			// The sequence length comes from the lead byte: 0xF0 and up means four bytes, 0xE0
			// three, 0xC0 two, and anything else one.
			size_t needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
			// Keeps the cut when the whole sequence fits and otherwise drops it. Bytes 0xE2 0x82
			// at length 2 need 3 bytes from the lead, so the result is 0.
			return length - (end - 1) >= needed ? length : end - 1;
		}

		// Reads an array argument of exactly count numbers.
		bool ReadNumberArray(const CArgument* pArgument, float* components, size_t count)
		{
			// Only an array with exactly count elements, each convertible by ToNumber, is
			// accepted; components may be partly written when a later element fails.
			if (pArgument->GetType() != ARGUMENT_ARRAY)
				return false;
			auto* pArray = static_cast<const CArgumentArray*>(pArgument);
			if (pArray->GetCount() != count)
				return false;
			for (size_t i = 0; i < count; ++i)
			{
				const CArgument* pElement = pArray->Get(i);
				if (!pElement || !pElement->ToNumber(components[i]))
					return false;
			}
			return true;
		}
	}

	const char* GetErrorText()
	{
		return g_szErrorText;
	}

	void SetErrorText(const char* text)
	{
		// strnlen caps the scan, so longer text is cut at kMaximumErrorText bytes before being
		// trimmed back to a whole character.
		size_t length = strnlen(text, kMaximumErrorText);
		length = TrimToCharacter(text, length);
		memcpy(g_szErrorText, text, length);
		g_szErrorText[length] = '\0';
	}

	void CArgumentSlots::AddString(const char* text, size_t length)
	{
		// A null text is stored as an empty string, whatever length was passed.
		if (!text)
			length = 0;
		// Longer strings become a separate value; short ones are copied inline with a NUL after
		// them.
		if (length > kMaximumShortString)
		{
			Append(Strong<CArgument>::Adopt(new CArgumentString(text, length)));
			return;
		}
		tSlot& slot = AddScalar(ARGUMENT_STRING);
		if (length > 0)
			memcpy(slot.text, text, length);
		slot.text[length] = '\0';
		slot.length = static_cast<uint32_t>(length);
	}

	void CArgumentSlots::AddBytes(const uint8_t* data, size_t size)
	{
		Append(Strong<CArgument>::Adopt(new CArgumentBytes(data, size)));
	}

	void CArgumentSlots::Append(Strong<CArgument> pValue)
	{
		// A null value becomes an undefined one, so every slot has a type and a value.
		if (!pValue)
			pValue = CArgument::Create(ARGUMENT_UNDEFINED);
		tSlot& slot = AddSlot();
		slot.type = pValue->GetType();
		slot.pValue = pValue;
		// m_Held owns the value; the slot's pointer does not, as Get also shows.
		m_Held.push_back(std::move(pValue));
	}

	void CNativeArguments::Borrow(const CArgumentArray* pArray)
	{
		// The slots point straight at the array's elements without adding them to m_Held, so the
		// array must outlive these arguments. A null array gives no arguments.
		for (size_t i = 0; pArray && i < pArray->GetCount(); ++i)
		{
			tSlot& slot = AddSlot();
			slot.pValue = pArray->Get(i);
			slot.type = slot.pValue->GetType();
		}
	}

	void CArgumentSlots::Clear()
	{
		// Resetting the count is enough for inline slots; held values are released with m_Held.
		m_Count = 0;
		if (!m_Held.empty())
			m_Held.clear();
	}

	Strong<CArgument> CArgumentSlots::MakeValue(const tSlot& slot)
	{
		switch (slot.type)
		{
			case ARGUMENT_BOOLEAN: return Strong<CArgument>::Adopt(new CArgumentBoolean(slot.boolean));
			case ARGUMENT_INTEGER:
				// The slot's integer is the 64-bit field also used for long integers, so a short
				// integer is narrowed back to 32 bits.
				return Strong<CArgument>::Adopt(new CArgumentInteger(static_cast<int32_t>(slot.integer)));
			case ARGUMENT_LONGINTEGER: return Strong<CArgument>::Adopt(new CArgumentLongInteger(slot.integer));
			case ARGUMENT_FLOAT: return Strong<CArgument>::Adopt(new CArgumentFloat(static_cast<float>(slot.number)));
			case ARGUMENT_DOUBLE: return Strong<CArgument>::Adopt(new CArgumentDouble(slot.number));
			case ARGUMENT_STRING: return Strong<CArgument>::Adopt(new CArgumentString(slot.text, slot.length));
			// Types with no inline payload, such as nil and undefined, get a fresh value of their
			// type.
			default: return CArgument::Create(slot.type);
		}
	}

	CArgument* CArgumentSlots::Get(size_t index)
	{
		// An index out of range gives null, not an undefined value.
		if (index >= m_Count)
			return nullptr;
		tSlot& slot = m_Slots[index];
		if (!slot.pValue)
		{
			// Made once: a native that asks again, or keeps it, sees one value.
			slot.pValue = m_Held.emplace_back(MakeValue(slot)).Get();
		}
		return slot.pValue;
	}

	template<class T>
	bool CArgumentSlots::ToNumber(size_t index, T& value) const
	{
		if (index >= m_Count)
			return false;
		const tSlot& slot = m_Slots[index];
		// A slot holding a value defers to it, and a value that is not a number fails.
		if (slot.pValue)
			return slot.pValue->IsNumber() && slot.pValue->ToNumber(value);
		switch (slot.type)
		{
			case ARGUMENT_INTEGER:
			// Integers narrow by keeping their low bits: 2^32+5 read as int32_t gives 5.
			case ARGUMENT_LONGINTEGER: value = NumberConversion::FromInteger<T>(slot.integer); return true;
			case ARGUMENT_FLOAT:
			// Floating values truncate toward zero and saturate: 3e9 read as int32_t gives
			// 2147483647, and NaN gives 0.
			case ARGUMENT_DOUBLE: value = NumberConversion::FromFloating<T>(slot.number); return true;
			default: return false;
		}
	}

	// Instantiated for each target type that the CheckNumber overloads use.
	template bool CArgumentSlots::ToNumber(size_t, int32_t&) const;
	template bool CArgumentSlots::ToNumber(size_t, uint32_t&) const;
	template bool CArgumentSlots::ToNumber(size_t, int64_t&) const;
	template bool CArgumentSlots::ToNumber(size_t, uint64_t&) const;
	template bool CArgumentSlots::ToNumber(size_t, float&) const;
	template bool CArgumentSlots::ToNumber(size_t, double&) const;

	bool CArgumentSlots::ToBoolean(size_t index, bool& value) const
	{
		// Only a real boolean passes; numbers and strings are not coerced.
		if (GetType(index) != ARGUMENT_BOOLEAN)
			return false;
		const tSlot& slot = m_Slots[index];
		value = slot.pValue ? static_cast<const CArgumentBoolean*>(slot.pValue)->m_Value : slot.boolean;
		return true;
	}

	const char* CArgumentSlots::ToString(size_t index, size_t* pLength) const
	{
		if (GetType(index) != ARGUMENT_STRING)
			return nullptr;
		const tSlot& slot = m_Slots[index];
		// The type check above is what allows a held value to be treated as a string.
		if (const auto* pString = static_cast<const CArgumentString*>(slot.pValue))
		{
			if (pLength)
				*pLength = pString->GetLength();
			return pString->GetString();
		}
		if (pLength)
			*pLength = slot.length;
		return slot.text;
	}

	void CArgumentSlots::CopyTo(size_t index, CArgumentArray& to) const
	{
		// A missing index appends undefined, so the target still gets one element per call.
		if (index >= m_Count)
		{
			to.AddUndefined();
			return;
		}
		const tSlot& slot = m_Slots[index];
		if (slot.pValue)
		{
			// Held values are added as they are; inline ones are rebuilt from their payload.
			to.Add(slot.pValue);
			return;
		}
		switch (slot.type)
		{
			case ARGUMENT_NIL: to.AddNull(); break;
			case ARGUMENT_BOOLEAN: to.AddBoolean(slot.boolean); break;
			case ARGUMENT_INTEGER: to.AddNumber(static_cast<int32_t>(slot.integer)); break;
			case ARGUMENT_LONGINTEGER: to.AddNumber(slot.integer); break;
			case ARGUMENT_FLOAT: to.AddNumber(static_cast<float>(slot.number)); break;
			case ARGUMENT_DOUBLE: to.AddNumber(slot.number); break;
			case ARGUMENT_STRING: to.AddString(slot.text, slot.length); break;
			default: to.AddUndefined(); break;
		}
	}

	void CReturnValue::AddString(const char* text)
	{
		// A null text adds an empty string.
		AddString(text, text ? strlen(text) : 0);
	}

	void CReturnValue::AddVector2D(const CVector2D& value)
	{
		Append(Strong<CArgument>::Adopt(new CArgumentVector2D(value)));
	}

	void CReturnValue::AddVector3D(const CVector3D& value)
	{
		Append(Strong<CArgument>::Adopt(new CArgumentVector3D(value)));
	}

	void CReturnValue::AddObject(CBaseObject* pObject)
	{
		// A null object is returned as nil.
		if (pObject)
			Append(Strong<CArgument>::Adopt(pObject->CreateArgument()));
		else
			AddNull();
	}

	void CReturnValue::Add(const CArgument* pValue)
	{
		Append(CloneElement(pValue, nullptr));
	}

	void CReturnValue::Move(CReturnValue* pTo)
	{
		// Moving into itself does nothing; otherwise the Clear below would empty the only copy.
		if (pTo == this)
			return;
		// Held values are shared with the target, and inline slots are copied whole, so pTo
		// receives them in the same order.
		for (size_t i = 0; i < m_Count; ++i)
		{
			const tSlot& slot = m_Slots[i];
			if (slot.pValue)
				pTo->Append(Strong<CArgument>(slot.pValue));
			else
				pTo->AddSlot() = slot;
		}
		Clear();
	}

	void CReturnValue::Move(CArgumentArray* pTo)
	{
		for (size_t i = 0; i < m_Count; ++i)
		{
			// As above: held values are appended, and inline ones are rebuilt through CopyTo.
			if (CArgument* pValue = m_Slots[i].pValue)
				pTo->Append(Strong<CArgument>(pValue));
			else
				CopyTo(i, *pTo);
		}
		Clear();
	}

	// Arguments are borrowed from the array, which must outlive the state, and the shared error
	// text is emptied.
	CNativeState::CNativeState(CReflectionRoot* pScripting, CScriptEnvironment* pEnvironment, CArgumentArray* pArguments)
		: m_pScripting(pScripting), m_pEnvironment(pEnvironment)
	{
		m_Arguments.Borrow(pArguments);
		g_szErrorText[0] = '\0';
	}

	// Sets the context for a call and resets the error flag and text; arguments and return values
	// are left as they are, since Finish clears them.
	void CNativeState::Begin(CReflectionRoot* pScripting, CScriptEnvironment* pEnvironment)
	{
		m_pScripting = pScripting;
		m_pEnvironment = pEnvironment;
		m_bHasError = false;
		g_szErrorText[0] = '\0';
	}

	void CNativeState::Finish()
	{
		// Leaves the state ready for another call: returned values, 'this', objects made from
		// arguments, and arguments are all dropped.
		m_RVal.Clear();
		m_pThis = nullptr;
		if (!m_Materialised.empty())
			m_Materialised.clear();
		m_Arguments.Clear();
	}

	bool CNativeState::Error(const char* format, ...)
	{
		// The message is formatted into a local buffer first, then cut to the shared text on a
		// character boundary.
		char text[kMaximumFormattedError];
		va_list arguments;
		va_start(arguments, format);
		int written = vsnprintf(text, sizeof(text), format, arguments);
		va_end(arguments);
		// A formatting failure leaves an empty message, but the error flag is still set.
		if (written < 0)
			text[0] = '\0';
		SetErrorText(text);
		m_bHasError = true;
		// Always returns false, so natives can write return pState->Error(...).
		return false;
	}

	bool CNativeState::ExpectedError(const char* kind, int index)
	{
		// Indexes are reported 1-based: index 0 is shown as argument 1.
		return Error("Expected %s for argument %d", kind, index + 1);
	}

	bool CNativeState::CheckBoolean(int index, bool& value)
	{
		// A negative index fails with the same message as a wrong type.
		if (index < 0 || !m_Arguments.ToBoolean(index, value))
			return ExpectedError("boolean", index);
		return true;
	}

	template<class T>
	bool CNativeState::CheckInteger(int index, T& value)
	{
		if (index < 0 || !m_Arguments.ToNumber(index, value))
			return ExpectedError("integer", index);
		return true;
	}

	bool CNativeState::CheckNumber(int index, uint8_t& value)
	{
		int32_t wide;
		if (!CheckInteger(index, wide))
			return false;
		// Read as int32_t, it keeps the low 8 bits with no range error: 300 gives 44 and -1 gives
		// 255.
		value = static_cast<uint8_t>(wide);
		return true;
	}

	bool CNativeState::CheckNumber(int index, int32_t& value)
	{
		return CheckInteger(index, value);
	}

	bool CNativeState::CheckNumber(int index, uint32_t& value)
	{
		return CheckInteger(index, value);
	}

	bool CNativeState::CheckNumber(int index, int64_t& value)
	{
		return CheckInteger(index, value);
	}

	bool CNativeState::CheckNumber(int index, uint64_t& value)
	{
		return CheckInteger(index, value);
	}

	bool CNativeState::CheckNumber(int index, float& value)
	{
		if (index < 0 || !m_Arguments.ToNumber(index, value))
			return ExpectedError("number", index);
		return true;
	}

	bool CNativeState::CheckNumber(int index, double& value)
	{
		if (index < 0 || !m_Arguments.ToNumber(index, value))
			return ExpectedError("number", index);
		return true;
	}

	const char* CNativeState::CheckString(int index, size_t* pLength)
	{
		// Returns null after reporting the error; on success the text is not copied.
		const char* text = index < 0 ? nullptr : m_Arguments.ToString(index, pLength);
		if (!text)
			ExpectedError("string", index);
		return text;
	}

	bool CNativeState::CheckVector2D(int index, CVector2D& value)
	{
		CArgument* pArgument = m_Arguments.GetHeld(index);
		float components[2];
		// A vector value is taken as it is; otherwise an array of exactly two numbers is accepted,
		// so [1, 2] gives (1, 2).
		if (pArgument && pArgument->GetType() == ARGUMENT_VECTOR2D)
			value = static_cast<CArgumentVector2D*>(pArgument)->m_Value;
		else if (pArgument && ReadNumberArray(pArgument, components, 2))
			value = {components[0], components[1]};
		else
			return ExpectedError("Vector2D", index);
		return true;
	}

	bool CNativeState::CheckVector3D(int index, CVector3D& value)
	{
		CArgument* pArgument = m_Arguments.GetHeld(index);
		float components[3];
		// The same two forms as CheckVector2D, with three numbers for the array form.
		if (pArgument && pArgument->GetType() == ARGUMENT_VECTOR3D)
			value = static_cast<CArgumentVector3D*>(pArgument)->m_Value;
		else if (pArgument && ReadNumberArray(pArgument, components, 3))
			value = {components[0], components[1], components[2]};
		else
			return ExpectedError("Vector3D", index);
		return true;
	}

	bool CNativeState::CheckMatrix4x4(int index, CMatrix4x4& value)
	{
		CArgument* pArgument = m_Arguments.GetHeld(index);
		// There is no array form here: only a real matrix value passes.
		if (!pArgument || pArgument->GetType() != ARGUMENT_MATRIX4X4)
			return ExpectedError("Matrix4x4", index);
		value = static_cast<CArgumentMatrix4x4*>(pArgument)->m_Value;
		return true;
	}

	CBaseObject* CNativeState::GetObjectArgument(CArgument* pArgument)
	{
		// Object values give their object directly, and vector and matrix values get a new script
		// object built below. Anything else has no object.
		switch (pArgument->GetType())
		{
			case ARGUMENT_OBJECT:
			case ARGUMENT_NETOBJECT: return static_cast<CArgumentObject*>(pArgument)->GetObject();
			case ARGUMENT_VECTOR2D:
			case ARGUMENT_VECTOR3D:
			case ARGUMENT_MATRIX4X4: break;
			default: return nullptr;
		}
		if (!m_pScripting)
			return nullptr;
		ReflectedNamespace& global = m_pScripting->GetGlobal();
		uint8_t type = pArgument->GetType();
		// The class is chosen from the argument type, using the classes the global namespace
		// recognised by name.
		ReflectedClass* pClass = type == ARGUMENT_VECTOR2D ? global.m_pVector2DClass
			: type == ARGUMENT_VECTOR3D                    ? global.m_pVector3DClass
														   : global.m_pMatrix4x4Class;
		VANTOR_ASSERT(pClass);
		// Without a registered class, no object is made.
		if (!pClass)
			return nullptr;
		// Construct overwrites the error text; the caller reports its own message on failure.
		Strong<CBaseObject> pObject = Reflection::Construct(m_pScripting, pClass);
		if (!pObject)
			return nullptr;
		// The constructed object is treated as the CObjectValue of the matching type, and its
		// value is overwritten with the argument's.
		if (type == ARGUMENT_VECTOR2D)
			static_cast<CObjectValue<CVector2D>*>(pObject.Get())->m_Value =
				static_cast<CArgumentVector2D*>(pArgument)->m_Value;
		else if (type == ARGUMENT_VECTOR3D)
			static_cast<CObjectValue<CVector3D>*>(pObject.Get())->m_Value =
				static_cast<CArgumentVector3D*>(pArgument)->m_Value;
		else
			static_cast<CObjectValue<CMatrix4x4>*>(pObject.Get())->m_Value =
				static_cast<CArgumentMatrix4x4*>(pArgument)->m_Value;
		// m_Materialised keeps the object alive until Finish, so the raw pointer returned stays
		// usable during the call.
		return m_Materialised.emplace_back(std::move(pObject)).Get();
	}

	bool CNativeState::CheckClass(ReflectedClass* pClass, int index, bool allowNull, CBaseObject** ppObject)
	{
		// With no class given, any object is accepted and messages call it Object.
		const char* kind = pClass ? pClass->GetName() : "Object";
		if (index < 0 || static_cast<size_t>(index) >= m_Arguments.GetCount())
			return ExpectedError(kind, index);
		uint8_t type = m_Arguments.GetType(index);
		// With allowNull set, nil and undefined succeed with a null object.
		if (allowNull && (type == ARGUMENT_NIL || type == ARGUMENT_UNDEFINED))
		{
			*ppObject = nullptr;
			return true;
		}
		CArgument* pArgument = m_Arguments.GetHeld(index);
		CBaseObject* pObject = pArgument ? GetObjectArgument(pArgument) : nullptr;
		ReflectedClass* pObjectClass = pObject ? pObject->GetReflectedClass() : nullptr;
		// Fails when there is no object, or when pClass is given and the object's class does not
		// derive from it.
		if (!pObject || (pClass && !(pObjectClass && pObjectClass->IsA(pClass))))
			return ExpectedError(kind, index);
		*ppObject = pObject;
		return true;
	}

	CBaseObject* CNativeState::CheckReferenceable(int index, const char* kind)
	{
		CArgument* pArgument = m_Arguments.GetHeld(index);
		CBaseObject* pObject = pArgument ? GetObjectArgument(pArgument) : nullptr;
		// Any object passes, including a vector or matrix object made on demand.
		if (!pObject)
			ExpectedError(kind, index);
		return pObject;
	}

	CFunction* CNativeState::CheckFunction(int index)
	{
		CArgument* pArgument = m_Arguments.GetHeld(index);
		CFunction* pFunction = nullptr;
		// A function value is unwrapped directly; otherwise an object is asked for its view as the
		// Function class.
		if (pArgument && pArgument->GetType() == ARGUMENT_FUNCTION)
			pFunction = static_cast<CArgumentFunction*>(pArgument)->GetFunction();
		else if (pArgument && pArgument->IsObject() && m_pScripting)
			pFunction = static_cast<CFunction*>(pArgument->ToObject(m_pScripting->GetFunctionClass()));
		if (!pFunction)
			ExpectedError("Function", index);
		return pFunction;
	}

	Stream* CNativeState::CheckStream(int index)
	{
		CArgument* pArgument = m_Arguments.GetHeld(index);
		ReflectedClass* pStreamClass = m_pScripting ? m_pScripting->GetGlobal().m_pStreamClass : nullptr;
		CBaseObject* pObject =
			pArgument && pStreamClass && pArgument->IsObject() ? pArgument->ToObject(pStreamClass) : nullptr;
		if (!pObject)
		{
			ExpectedError("Stream", index);
			return nullptr;
		}
		Stream* pStream = static_cast<CScriptStream*>(pObject)->GetStream();
		// A stream object whose stream is gone reports its own error, and null is returned.
		if (!pStream)
			Error("Stream closed");
		return pStream;
	}

	bool CNativeState::GetThis(ReflectedClass* pClass, CBaseObject** ppObject)
	{
		CBaseObject* pThis = m_pThis;
		if (!pThis)
			return Error("'this' is null");
		ReflectedClass* pThisClass = pThis->GetReflectedClass();
		// With pClass null, any non-null 'this' passes.
		if (pClass && !(pThisClass && pThisClass->IsA(pClass)))
			return Error("%s expected for 'this'", pClass->GetName());
		*ppObject = pThis;
		return true;
	}

	void CNativeState::ReturnStream(Stream* pStream)
	{
		ReflectedClass* pStreamClass = m_pScripting ? m_pScripting->GetGlobal().m_pStreamClass : nullptr;
		VANTOR_ASSERT(pStreamClass);
		// The new wrapper around pStream gets the registered Stream class before it is returned as
		// an object.
		Strong<CScriptStream> pScriptStream = Strong<CScriptStream>::Adopt(new CScriptStream(pStream));
		pScriptStream->SetReflectedClass(pStreamClass);
		m_RVal.AddObject(pScriptStream);
	}
}
