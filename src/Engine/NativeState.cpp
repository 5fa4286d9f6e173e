#include "Engine/NativeState.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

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

		char g_szErrorText[kMaximumErrorText + 1];

		// A cut never leaves half a UTF-8 sequence at the end: the engines expect valid text.
		size_t TrimToCharacter(const char* text, size_t length)
		{
			size_t end = length;
			while (end > 0 && (static_cast<uint8_t>(text[end - 1]) & 0xC0) == 0x80)
				--end;
			if (end == 0)
				return length;
			uint8_t lead = static_cast<uint8_t>(text[end - 1]);
			size_t needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
			return length - (end - 1) >= needed ? length : end - 1;
		}

		// Reads an array argument of exactly count numbers.
		bool ReadNumberArray(const CArgument* pArgument, float* components, size_t count)
		{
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
		size_t length = strnlen(text, kMaximumErrorText);
		length = TrimToCharacter(text, length);
		memcpy(g_szErrorText, text, length);
		g_szErrorText[length] = '\0';
	}

	CNativeState::CNativeState(CReflectionRoot* pScripting, CScriptEnvironment* pEnvironment, CArgumentArray* pArguments)
		: m_pScripting(pScripting), m_pEnvironment(pEnvironment), m_pArguments(pArguments)
	{
		g_szErrorText[0] = '\0';
	}

	void CNativeState::Reset(CReflectionRoot* pScripting, CScriptEnvironment* pEnvironment, CArgumentArray* pArguments)
	{
		Finish();
		m_pScripting = pScripting;
		m_pEnvironment = pEnvironment;
		m_pArguments = pArguments;
		m_bHasError = false;
		g_szErrorText[0] = '\0';
	}

	void CNativeState::Finish()
	{
		m_RVal.Clear();
		m_pThis = nullptr;
		m_Materialised.clear();
	}

	bool CNativeState::Error(const char* format, ...)
	{
		char text[kMaximumFormattedError];
		va_list arguments;
		va_start(arguments, format);
		int written = vsnprintf(text, sizeof(text), format, arguments);
		va_end(arguments);
		if (written < 0)
			text[0] = '\0';
		SetErrorText(text);
		m_bHasError = true;
		return false;
	}

	bool CNativeState::ExpectedError(const char* kind, int index)
	{
		return Error("Expected %s for argument %d", kind, index + 1);
	}

	bool CNativeState::CheckBoolean(int index, bool& value)
	{
		CArgument* pArgument = GetArgument(index);
		if (!pArgument || pArgument->GetType() != ARGUMENT_BOOLEAN)
			return ExpectedError("boolean", index);
		value = static_cast<CArgumentBoolean*>(pArgument)->m_Value;
		return true;
	}

	template<class T>
	bool CNativeState::CheckInteger(int index, T& value)
	{
		CArgument* pArgument = GetArgument(index);
		if (!pArgument || !pArgument->ToNumber(value))
			return ExpectedError("integer", index);
		return true;
	}

	bool CNativeState::CheckNumber(int index, uint8_t& value)
	{
		int32_t wide;
		if (!CheckInteger(index, wide))
			return false;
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
		CArgument* pArgument = GetArgument(index);
		if (!pArgument || !pArgument->ToNumber(value))
			return ExpectedError("number", index);
		return true;
	}

	bool CNativeState::CheckNumber(int index, double& value)
	{
		CArgument* pArgument = GetArgument(index);
		if (!pArgument || !pArgument->ToNumber(value))
			return ExpectedError("number", index);
		return true;
	}

	const char* CNativeState::CheckString(int index, size_t* pLength)
	{
		CArgument* pArgument = GetArgument(index);
		if (!pArgument || pArgument->GetType() != ARGUMENT_STRING)
		{
			ExpectedError("string", index);
			return nullptr;
		}
		auto* pString = static_cast<CArgumentString*>(pArgument);
		if (pLength)
			*pLength = pString->GetLength();
		return pString->GetString();
	}

	bool CNativeState::CheckVector2D(int index, CVector2D& value)
	{
		CArgument* pArgument = GetArgument(index);
		float components[2];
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
		CArgument* pArgument = GetArgument(index);
		float components[3];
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
		CArgument* pArgument = GetArgument(index);
		if (!pArgument || pArgument->GetType() != ARGUMENT_MATRIX4X4)
			return ExpectedError("Matrix4x4", index);
		value = static_cast<CArgumentMatrix4x4*>(pArgument)->m_Value;
		return true;
	}

	CBaseObject* CNativeState::GetObjectArgument(CArgument* pArgument)
	{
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
		ReflectedClass* pClass = type == ARGUMENT_VECTOR2D ? global.m_pVector2DClass
			: type == ARGUMENT_VECTOR3D                    ? global.m_pVector3DClass
														   : global.m_pMatrix4x4Class;
		VANTOR_ASSERT(pClass);
		if (!pClass)
			return nullptr;
		// Construct overwrites the error text; the caller reports its own message on failure.
		Strong<CBaseObject> pObject = Reflection::Construct(m_pScripting, pClass);
		if (!pObject)
			return nullptr;
		if (type == ARGUMENT_VECTOR2D)
			static_cast<CObjectValue<CVector2D>*>(pObject.Get())->m_Value =
				static_cast<CArgumentVector2D*>(pArgument)->m_Value;
		else if (type == ARGUMENT_VECTOR3D)
			static_cast<CObjectValue<CVector3D>*>(pObject.Get())->m_Value =
				static_cast<CArgumentVector3D*>(pArgument)->m_Value;
		else
			static_cast<CObjectValue<CMatrix4x4>*>(pObject.Get())->m_Value =
				static_cast<CArgumentMatrix4x4*>(pArgument)->m_Value;
		return m_Materialised.emplace_back(std::move(pObject)).Get();
	}

	bool CNativeState::CheckClass(ReflectedClass* pClass, int index, bool allowNull, CBaseObject** ppObject)
	{
		const char* kind = pClass ? pClass->GetName() : "Object";
		CArgument* pArgument = GetArgument(index);
		if (!pArgument)
			return ExpectedError(kind, index);
		uint8_t type = pArgument->GetType();
		if (allowNull && (type == ARGUMENT_NIL || type == ARGUMENT_UNDEFINED))
		{
			*ppObject = nullptr;
			return true;
		}
		CBaseObject* pObject = GetObjectArgument(pArgument);
		ReflectedClass* pObjectClass = pObject ? pObject->GetReflectedClass() : nullptr;
		if (!pObject || (pClass && !(pObjectClass && pObjectClass->IsA(pClass))))
			return ExpectedError(kind, index);
		*ppObject = pObject;
		return true;
	}

	CBaseObject* CNativeState::CheckReferenceable(int index, const char* kind)
	{
		CArgument* pArgument = GetArgument(index);
		CBaseObject* pObject = pArgument ? GetObjectArgument(pArgument) : nullptr;
		if (!pObject)
			ExpectedError(kind, index);
		return pObject;
	}

	CFunction* CNativeState::CheckFunction(int index)
	{
		CArgument* pArgument = GetArgument(index);
		CFunction* pFunction = nullptr;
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
		CArgument* pArgument = GetArgument(index);
		ReflectedClass* pStreamClass = m_pScripting ? m_pScripting->GetGlobal().m_pStreamClass : nullptr;
		CBaseObject* pObject =
			pArgument && pStreamClass && pArgument->IsObject() ? pArgument->ToObject(pStreamClass) : nullptr;
		if (!pObject)
		{
			ExpectedError("Stream", index);
			return nullptr;
		}
		Stream* pStream = static_cast<CScriptStream*>(pObject)->GetStream();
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
		if (pClass && !(pThisClass && pThisClass->IsA(pClass)))
			return Error("%s expected for 'this'", pClass->GetName());
		*ppObject = pThis;
		return true;
	}

	void CNativeState::ReturnStream(Stream* pStream)
	{
		ReflectedClass* pStreamClass = m_pScripting ? m_pScripting->GetGlobal().m_pStreamClass : nullptr;
		VANTOR_ASSERT(pStreamClass);
		Strong<CScriptStream> pScriptStream = Strong<CScriptStream>::Adopt(new CScriptStream(pStream));
		pScriptStream->SetReflectedClass(pStreamClass);
		m_RVal.AddObject(pScriptStream);
	}
}
