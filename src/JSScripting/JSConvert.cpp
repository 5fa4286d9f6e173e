/*
 * Converts values between SpiderMonkey and the engine's argument types. Going native, AddValue
 * walks a script value recursively and appends to either a CReturnValue or CNativeArguments. A
 * depth limit and a budget that counts every converted value bound the work. Strings are deflated
 * to UTF-8 under a size cap; engine-wrapped objects become their natives, callables become
 * CJSFunction arguments, array buffers become bytes, and other objects are held as script values.
 * Going back, GetValue builds arrays, plain objects, array buffers, maths objects and function
 * trampolines, and Return finds or creates a native object's script wrapper in the engine's home
 * realm.
 */
#include "JSScripting/JSUtil.h"

#include <js/Array.h>
#include <js/ArrayBuffer.h>
#include <js/BigInt.h>
#include <js/CharacterEncoding.h>
#include <js/Conversions.h>
#include <js/Object.h>
#include <js/PropertyAndElement.h>
#include <js/String.h>
#include <js/Utility.h>
#include <js/Wrapper.h>
#include <jsfriendapi.h>

#include <cmath>
#include <cstring>
#include <string>

#include "Engine/NativeState.h"
#include "Engine/Reflection.h"
#include "JSScripting/JSFunction.h"
#include "JSScripting/JSScripting.h"
#include "JSScripting/JSScriptingClass.h"

namespace Vantor3D
{
	namespace JSUtil
	{
		namespace
		{
			// A string handed to a native is copied; longer ones are refused so a script cannot
			// make the server duplicate gigabytes.
			constexpr size_t kMaximumStringBytes = 64 * 1024 * 1024;
			// Strings up to this many bytes are converted on the stack, sparing an allocation.
			constexpr size_t kStackStringBytes = 256;

			// What is left of one conversion's allowance.
			struct tBudget
			{
				// Starts at kMaximumConvertedValues; each AddValue call takes one unit, and
				// AddArray refuses an array longer than what remains.
				size_t remaining = kMaximumConvertedValues;
			};

			// The string's characters and their UTF-8 length; null with a pending exception.
			JSLinearString* GetUTF8Length(JSContext* pContext, JSString* pString, size_t& length)
			{
				// Rooted because linearising may allocate and so run the garbage collector.
				JS::RootedString string(pContext, pString);
				// Linearising flattens a rope so its characters can be deflated in one pass.
				JSLinearString* pLinear = JS_EnsureLinearString(pContext, string);
				if (!pLinear)
					return nullptr;
				// The length in UTF-8 bytes, which can exceed the character count; e.g. "é" is one
				// character but 2 bytes.
				length = JS::GetDeflatedUTF8StringLength(pLinear);
				if (length > kMaximumStringBytes)
				{
					Fail(pContext, "String too long");
					return nullptr;
				}
				return pLinear;
			}

			bool StringToUTF8(JSContext* pContext, JSString* pString, std::string& text)
			{
				size_t length;
				JSLinearString* pLinear = GetUTF8Length(pContext, pString, length);
				if (!pLinear)
					return false;
				// Sized up front so the deflation writes straight into the string's storage.
				text.resize(length);
				JS::DeflateStringToUTF8Buffer(pLinear, mozilla::Span<char>(text.data(), length));
				return true;
			}

			template<class Target>
			bool AddString(JSContext* pContext, JSString* pString, Target& to)
			{
				size_t length;
				JSLinearString* pLinear = GetUTF8Length(pContext, pString, length);
				if (!pLinear)
					return false;
				// Short strings go through a stack buffer handed to AddString; longer ones are
				// deflated into a std::string that is moved into a new CArgumentString.
				if (length <= kStackStringBytes)
				{
					char text[kStackStringBytes];
					JS::DeflateStringToUTF8Buffer(pLinear, mozilla::Span<char>(text, length));
					to.AddString(text, length);
					return true;
				}
				std::string text(length, '\0');
				JS::DeflateStringToUTF8Buffer(pLinear, mozilla::Span<char>(text.data(), length));
				to.Append(Strong<CArgument>::Adopt(new CArgumentString(std::move(text))));
				return true;
			}

			// A script string from bytes; bytes that are no valid UTF-8 become replacement
			// characters rather than an error.
			JSString* NewString(JSContext* pContext, const char* text, size_t length)
			{
				// Strict UTF-8 is tried first; on failure the exception is cleared and the lossy
				// decoder puts in replacement characters.
				if (JSString* pString = JS_NewStringCopyUTF8N(pContext, JS::UTF8Chars(text, length)))
					return pString;
				JS_ClearPendingException(pContext);
				size_t wideLength = 0;
				JS::TwoByteCharsZ wide = JS::LossyUTF8CharsToNewTwoByteCharsZ(pContext, JS::UTF8Chars(text, length),
					&wideLength, js::StringBufferArena);
				if (!wide)
					return nullptr;
				// Ownership of the two-byte buffer passes to the new string.
				return JS_NewUCString(pContext, JS::UniqueTwoByteChars(wide.get()), wideLength);
			}

			CJSScripting* GetEngine(JSContext* pContext)
			{
				return CJSScripting::FromContext(pContext);
			}

			// The conversions append to argument arrays (nested values) or to a native call's
			// arguments (the values of the call itself): both take the same operations.
			template<class Target>
			bool AddValue(JSContext* pContext, JS::HandleValue value, Target& to, unsigned depth, tBudget& budget);

			template<class Target>
			bool AddArray(JSContext* pContext, JS::HandleObject array, Target& to, unsigned depth, tBudget& budget)
			{
				// Depth counts array nesting, so in [[[x]]] the value x is converted at depth 3.
				if (depth >= kMaximumArgumentDepth)
					return Fail(pContext, "Value nested too deeply");
				uint32_t length;
				if (!JS::GetArrayLength(pContext, array, &length))
					return false;
				// Checked before allocating, so a script-reported length cannot size a huge array;
				// e.g. with 10 units left, an 11-element array fails at once.
				if (length > budget.remaining)
					return Fail(pContext, "Value too large to convert");
				Strong<CArgumentArray> pArray = Strong<CArgumentArray>::Adopt(new CArgumentArray(length));
				JS::RootedValue element(pContext);
				// Every element draws on the same budget, so the total across all nesting levels
				// stays bounded.
				for (uint32_t i = 0; i < length; ++i)
				{
					if (!JS_GetElement(pContext, array, i, &element) ||
						!AddValue(pContext, element, *pArray, depth + 1, budget))
						return false;
				}
				to.Append(std::move(pArray));
				return true;
			}

			template<class Target>
			bool AddObject(JSContext* pContext, JS::HandleObject object, Target& to, unsigned depth, tBudget& budget)
			{
				CJSScripting* pEngine = GetEngine(pContext);
				// Looks through cross-compartment wrappers; the result is null when unwrapping is
				// not permitted, which the array buffer test below allows for.
				JSObject* pUnwrapped = js::CheckedUnwrapStatic(object);
				// Objects made by the engine's own classes map back to their native; one whose
				// native has been detached converts to undefined.
				if (CJSReferenceable* pRecord = CJSReferenceable::FromObject(pUnwrapped))
				{
					// Maths objects cross by value, every other object as itself.
					if (CBaseObject* pNative = pRecord->GetNative())
						to.Append(Reflection::ToArgument(pNative, pEngine->GetScripting()));
					else
						to.AddUndefined();
					return true;
				}
				// Functions are kept by reference, as a CJSFunction bound to the engine.
				if (JS::IsCallable(object))
				{
					Strong<CJSFunction> pFunction = Strong<CJSFunction>::Adopt(new CJSFunction(pEngine, object));
					to.Append(Strong<CArgument>::Adopt(new CArgumentFunction(pFunction)));
					return true;
				}
				bool isArray;
				// Sees through proxies, and can fail with a pending exception.
				if (!JS::IsArrayObject(pContext, object, &isArray))
					return false;
				if (isArray)
					return AddArray(pContext, object, to, depth, budget);
				if (pUnwrapped && JS::IsArrayBufferObject(pUnwrapped))
				{
					size_t length;
					bool shared;
					uint8_t* data;
					JS::GetArrayBufferLengthAndData(pUnwrapped, &length, &shared, &data);
					to.AddBytes(data, length);
					return true;
				}
				// Any other object crosses as an opaque script value that the native side can hold
				// and hand back.
				JS::RootedValue value(pContext, JS::ObjectValue(*object));
				to.Append(Strong<CArgument>::Adopt(new CArgumentJSValue(pEngine, value)));
				return true;
			}

			template<class Target>
			bool AddValue(JSContext* pContext, JS::HandleValue value, Target& to, unsigned depth, tBudget& budget)
			{
				// Every value, including each array element, spends one unit of the budget.
				if (budget.remaining == 0)
					return Fail(pContext, "Value too large to convert");
				--budget.remaining;
				if (value.isUndefined())
					to.AddUndefined();
				else if (value.isNull())
					to.AddNull();
				else if (value.isInt32())
					to.AddNumber(value.toInt32());
				else if (value.isDouble())
				{
					// The engine may keep a small integer as a double; it is still an integer.
					double number = value.toDouble();
					// The cast runs only in range, because converting an out-of-range double to
					// int32 is undefined; e.g. 3.0 becomes 3, while 3.5 stays a double.
					int32_t integer = number >= INT32_MIN && number <= INT32_MAX ? static_cast<int32_t>(number) : 0;
					// -0 compares equal to 0 but would lose its sign as an integer, so it stays a
					// double.
					bool negativeZero = number == 0.0 && std::signbit(number);
					if (number >= INT32_MIN && number <= INT32_MAX && integer == number && !negativeZero)
						to.AddNumber(integer);
					else
						to.AddNumber(number);
				}
				else if (value.isBoolean())
					to.AddBoolean(value.toBoolean());
				else if (value.isString())
					return AddString(pContext, value.toString(), to);
				else if (value.isBigInt())
				{
					int64_t integer;
					// BigInts that fit in 64 signed bits pass as integers; larger ones become
					// undefined.
					if (JS::BigIntFits(value.toBigInt(), &integer))
						to.AddNumber(integer);
					else
						to.AddUndefined();
				}
				else if (value.isObject())
				{
					JS::RootedObject object(pContext, &value.toObject());
					return AddObject(pContext, object, to, depth, budget);
				}
				else
					to.AddUndefined();
				return true;
			}

			bool GetValue(JSContext* pContext, const CArgument* pArgument, JS::MutableHandleValue value, unsigned depth);

			// A maths value becomes a new object of its well-known class (pClassMember names it).
			template<class Value>
			bool ReturnMathsValue(JSContext* pContext, ReflectedClass* ReflectedNamespace::*pClassMember,
				const Value& source, JS::MutableHandleValue value)
			{
				// pClassMember picks a class pointer in the global namespace, e.g.
				// m_pVector3DClass; an unset class or a failed construction raises the error text.
				CScripting* pScripting = GetEngine(pContext)->GetScripting();
				ReflectedClass* pClass = pScripting->GetGlobal().*pClassMember;
				Strong<CBaseObject> pObject = pClass ? Reflection::Construct(pScripting, pClass) : nullptr;
				if (!pObject)
					return Fail(pContext, GetErrorText());
				// The cast relies on the class constructing a CObjectValue of this Value type,
				// whose value is then overwritten in place.
				static_cast<CObjectValue<Value>*>(pObject.Get())->m_Value = source;
				return Return(pContext, pObject, value);
			}

			bool GetArray(JSContext* pContext, const CArgumentArray* pArray, JS::MutableHandleValue value, unsigned depth)
			{
				// Elements are defined rather than set, so no setters on the array prototype run.
				JS::RootedObject array(pContext, JS::NewArrayObject(pContext, pArray->GetCount()));
				if (!array)
					return false;
				JS::RootedValue element(pContext);
				for (size_t i = 0; i < pArray->GetCount(); ++i)
				{
					// Depth grows per level and meets the limit checked at the top of GetValue.
					if (!GetValue(pContext, pArray->Get(i), &element, depth + 1) ||
						!JS_DefineElement(pContext, array, static_cast<uint32_t>(i), element, JSPROP_ENUMERATE))
						return false;
				}
				value.setObject(*array);
				return true;
			}

			bool GetMap(JSContext* pContext, const CArgumentMap* pMap, JS::MutableHandleValue value, unsigned depth)
			{
				JS::RootedObject object(pContext, JS_NewPlainObject(pContext));
				if (!object)
					return false;
				JS::RootedValue entry(pContext);
				JS::RootedString key(pContext);
				JS::RootedId id(pContext);
				for (const auto& [name, pValue] : *pMap)
				{
					// Keys get the same lossy UTF-8 handling as values before becoming ids, so a
					// key such as "0" becomes an index property.
					key = NewString(pContext, name.data(), name.size());
					// Defined, not set: a key such as "__proto__" stays an ordinary property.
					if (!key || !JS_StringToId(pContext, key, &id) || !GetValue(pContext, pValue, &entry, depth + 1) ||
						!JS_DefinePropertyById(pContext, object, id, entry, JSPROP_ENUMERATE))
						return false;
				}
				value.setObject(*object);
				return true;
			}

			bool GetFunction(JSContext* pContext, CFunction* pFunction, JS::MutableHandleValue value)
			{
				// The trampoline keeps the function's wrapper, and so the function, alive: a
				// function that scripts cannot hold as an object cannot be handed to them.
				JS::RootedValue wrapper(pContext);
				// A null function leaves wrapper undefined, and a function with no script class
				// yields null; both end as undefined below.
				if (pFunction && !Return(pContext, pFunction, &wrapper))
					return false;
				if (!wrapper.isObject())
				{
					value.setUndefined();
					return true;
				}
				// The reserved slots set below hold the wrapper, keeping it alive, and the raw
				// function pointer for CallFunctionValue.
				JSFunction* pTrampoline = js::NewFunctionWithReserved(pContext, CallFunctionValue, 0, 0, nullptr);
				if (!pTrampoline)
					return false;
				JS::RootedObject trampoline(pContext, JS_GetFunctionObject(pTrampoline));
				js::SetFunctionNativeReserved(trampoline, kFunctionWrapperSlot, wrapper);
				js::SetFunctionNativeReserved(trampoline, kFunctionSlot, JS::PrivateValue(pFunction));
				value.setObject(*trampoline);
				return true;
			}

			bool GetBytes(JSContext* pContext, const CArgumentBytes* pBytes, JS::MutableHandleValue value)
			{
				JS::RootedObject buffer(pContext, JS::NewArrayBuffer(pContext, pBytes->GetLength()));
				if (!buffer)
					return false;
				// Empty buffers skip fetching the data and copying.
				if (pBytes->GetLength() > 0)
				{
					// No GC may run while the raw data pointer is held, since collection could
					// invalidate it.
					JS::AutoCheckCannotGC noGC;
					bool shared;
					uint8_t* data = JS::GetArrayBufferData(buffer, &shared, noGC);
					memcpy(data, pBytes->GetData(), pBytes->GetLength());
				}
				value.setObject(*buffer);
				return true;
			}

			bool GetValue(JSContext* pContext, const CArgument* pArgument, JS::MutableHandleValue value, unsigned depth)
			{
				// A missing argument reads as undefined, unlike ARGUMENT_NIL, which becomes null.
				if (!pArgument)
				{
					value.setUndefined();
					return true;
				}
				// Checked per value, so arrays and maps nested past the limit fail instead of
				// recursing without end.
				if (depth >= kMaximumArgumentDepth)
					return Fail(pContext, "Value nested too deeply");
				switch (pArgument->GetType())
				{
					case ARGUMENT_NIL: value.setNull(); return true;
					case ARGUMENT_BOOLEAN:
						value.setBoolean(static_cast<const CArgumentBoolean*>(pArgument)->m_Value);
						return true;
					case ARGUMENT_STRING:
					{
						auto* pString = static_cast<const CArgumentString*>(pArgument);
						JSString* pResult = NewString(pContext, pString->GetString(), pString->GetLength());
						if (!pResult)
							return false;
						value.setString(pResult);
						return true;
					}
					case ARGUMENT_INTEGER:
						value.setInt32(static_cast<const CArgumentInteger*>(pArgument)->m_Value);
						return true;
					case ARGUMENT_FLOAT:
						value.setNumber(static_cast<const CArgumentFloat*>(pArgument)->m_Value);
						return true;
					case ARGUMENT_LONGINTEGER:
						// 64-bit integers become doubles, exact only up to 2^53 in magnitude.
						value.setNumber(static_cast<double>(static_cast<const CArgumentLongInteger*>(pArgument)->m_Value));
						return true;
					case ARGUMENT_DOUBLE:
						value.setNumber(static_cast<const CArgumentDouble*>(pArgument)->m_Value);
						return true;
					case ARGUMENT_OBJECT:
					case ARGUMENT_NETOBJECT:
					{
						CBaseObject* pObject = static_cast<const CArgumentObject*>(pArgument)->GetObject();
						// A null object reads as undefined here, while Return would give null.
						if (!pObject)
						{
							value.setUndefined();
							return true;
						}
						return Return(pContext, pObject, value);
					}
					case ARGUMENT_VECTOR2D:
						return ReturnMathsValue(pContext, &ReflectedNamespace::m_pVector2DClass,
							static_cast<const CArgumentVector2D*>(pArgument)->m_Value, value);
					case ARGUMENT_VECTOR3D:
						return ReturnMathsValue(pContext, &ReflectedNamespace::m_pVector3DClass,
							static_cast<const CArgumentVector3D*>(pArgument)->m_Value, value);
					case ARGUMENT_MATRIX4X4:
						return ReturnMathsValue(pContext, &ReflectedNamespace::m_pMatrix4x4Class,
							static_cast<const CArgumentMatrix4x4*>(pArgument)->m_Value, value);
					case ARGUMENT_JSVALUE:
						value.set(static_cast<const CArgumentJSValue*>(pArgument)->GetValue());
						// The stored value may belong to another realm, so it is wrapped into the
						// current one.
						return JS_WrapValue(pContext, value);
					case ARGUMENT_ARRAY:
						return GetArray(pContext, static_cast<const CArgumentArray*>(pArgument), value, depth);
					case ARGUMENT_MAP: return GetMap(pContext, static_cast<const CArgumentMap*>(pArgument), value, depth);
					case ARGUMENT_FUNCTION:
						return GetFunction(pContext, static_cast<const CArgumentFunction*>(pArgument)->GetFunction(),
							value);
					case ARGUMENT_BYTES: return GetBytes(pContext, static_cast<const CArgumentBytes*>(pArgument), value);
					default: value.setUndefined(); return true;
				}
			}
		}

		bool ToUTF8(JSContext* pContext, JS::HandleValue value, std::string& text)
		{
			// Uses the script's own string conversion, which can run user toString code and throw.
			JSString* pString = JS::ToString(pContext, value);
			return pString && StringToUTF8(pContext, pString, text);
		}

		bool AddJSValue(JSContext* pContext, JS::HandleValue value, CReturnValue& to)
		{
			// One budget covers the whole returned value.
			tBudget budget;
			return AddValue(pContext, value, to, 0, budget);
		}

		bool AddJSArguments(JSContext* pContext, const JS::CallArgs& arguments, CNativeArguments& to)
		{
			for (unsigned i = 0; i < arguments.length(); ++i)
			{
				// Each argument gets a fresh budget, so the cap applies per argument, not per
				// call.
				tBudget budget;
				if (!AddValue(pContext, arguments[i], to, 0, budget))
					return false;
			}
			return true;
		}

		bool GetJSValue(JSContext* pContext, const CArgument* pArgument, JS::MutableHandleValue value)
		{
			return GetValue(pContext, pArgument, value, 0);
		}

		bool GetJSResult(JSContext* pContext, const CReturnValue& results, JS::MutableHandleValue value)
		{
			// An empty result, or one whose first value is held as an argument, goes through
			// GetJSValue; otherwise the first value is read by its type.
			if (results.GetCount() == 0 || results.GetHeld(0))
				return GetJSValue(pContext, results.GetHeld(0), value);
			switch (results.GetType(0))
			{
				// Only the first result is converted; any further ones are ignored.
				case ARGUMENT_NIL: value.setNull(); return true;
				case ARGUMENT_BOOLEAN:
				{
					bool result = false;
					results.ToBoolean(0, result);
					value.setBoolean(result);
					return true;
				}
				case ARGUMENT_STRING:
				{
					size_t length = 0;
					const char* text = results.ToString(0, &length);
					JSString* pString = NewString(pContext, text, length);
					if (!pString)
						return false;
					value.setString(pString);
					return true;
				}
				case ARGUMENT_INTEGER:
				{
					int32_t result = 0;
					results.ToNumber(0, result);
					value.setInt32(result);
					return true;
				}
				case ARGUMENT_LONGINTEGER:
				{
					int64_t result = 0;
					results.ToNumber(0, result);
					value.setNumber(static_cast<double>(result));
					return true;
				}
				case ARGUMENT_FLOAT:
				case ARGUMENT_DOUBLE:
				{
					double result = 0;
					results.ToNumber(0, result);
					value.setNumber(result);
					return true;
				}
				default: value.setUndefined(); return true;
			}
		}

		bool Return(JSContext* pContext, CBaseObject* pObject, JS::MutableHandleValue value)
		{
			if (!pObject)
			{
				value.setNull();
				return true;
			}
			CJSScripting* pEngine = GetEngine(pContext);
			JS::RootedObject object(pContext);
			// An existing link means the object may already have a live script wrapper to reuse.
			if (auto* pLink = static_cast<CJSNativeLink*>(pObject->GetJSScriptReference()))
			{
				CJSReferenceable* pRecord = pLink->GetRecord();
				// A record without a live object means the old wrapper is waiting to be collected.
				object = pRecord ? pRecord->GetObject() : nullptr;
				// The old script object is dead and waits for its finaliser: it lets go.
				if (!object && pRecord)
					pRecord->DetachNative();
				// The stale link is taken off the object and deleted, so a fresh wrapper can
				// attach.
				if (!object)
					delete pObject->TakeJSScriptReference();
				else if (pObject->GetRefCount() > 0)
					pRecord->Root();
			}
			if (!object)
			{
				CJSScriptingClass* pClass = pEngine->GetClass(pObject->GetReflectedClass());
				// Objects whose reflected class has no script class come back as null rather than
				// failing.
				if (!pClass)
				{
					value.setNull();
					return true;
				}
				// New wrappers are made in the engine's home global, then wrapped into the
				// caller's realm below.
				JSAutoRealm realm(pContext, pEngine->GetHomeGlobal());
				object = pClass->Wrap(pObject);
				if (!object)
					return false;
			}
			if (!JS_WrapObject(pContext, &object))
				return false;
			value.setObject(*object);
			return true;
		}
	}
}
