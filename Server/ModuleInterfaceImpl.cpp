/*
 * Gives native modules the server's script values, objects, functions and reflected namespaces
 * through counted interface objects, each a thin wrapper over the server object it points at or
 * holds. A module starts from CreateModuleInterface and reaches the rest through CreateInstance,
 * GetScripting, GetInterface and the getters, and each gives back an interface the module owns one
 * count of. Callbacks a module registers are kept as records in the CModuleContext and run through
 * CallModuleFunction or CallModuleSetter, which wrap the call's state for the module. While the
 * context registers, each change to the reflected tree records an undo and each define is queued;
 * EndRegistration then rolls back or keeps.
 */
#include "ModuleInterfaceImpl.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>

#include "Engine/Argument.h"
#include "Engine/Context.h"
#include "Engine/DefineHandlers.h"
#include "Engine/Function.h"
#include "Engine/NativeState.h"
#include "Engine/Reflection.h"
#include "Engine/ScriptStream.h"
#include "Scripting/Scripting.h"

namespace Vantor3D
{
	namespace
	{
		// These identifiers are matched with the operator== below, which compares both halves of a
		// tUUID.
		constexpr tUUID kModuleInterfaceId = IID_IModuleInterface;
		constexpr tUUID kArgumentFactoryId = IID_IArgumentFactory;
		constexpr tUUID kBaseObjectId = IID_IBaseObject;
		constexpr tUUID kStreamId = IID_IStream;
		constexpr tUUID kFunctionId = IID_IFunction;
		constexpr tUUID kArgumentId = IID_IArgument;
		constexpr tUUID kArrayId = IID_IArray;
		constexpr tUUID kDictionaryId = IID_IDictionary;
		constexpr tUUID kNativeStateId = IID_INativeState;
		constexpr tUUID kReflectedNamespaceId = IID_IReflectedNamespace;
		constexpr tUUID kReflectedClassId = IID_IReflectedClass;
		constexpr tUUID kScriptingId = IID_IScripting;
		constexpr tUUID kDefineHandlersId = IID_IDefineHandlers;

		// GetAPIVersion reports these unchanged to every module.
		constexpr uint32_t kAPIVersionMajor = 1;
		constexpr uint32_t kAPIVersionMinor = 1;

		bool operator==(const tUUID& a, const tUUID& b)
		{
			return a.first == b.first && a.second == b.second;
		}

		// Sixteen floats, row after row.
		CMatrix4x4 MatrixOf(const float* pValues)
		{
			// Elements are filled in index order from pValues, which must hold kElementCount
			// floats.
			CMatrix4x4 matrix;
			for (int i = 0; i < CMatrix4x4::kElementCount; ++i)
				matrix.SetElement(i, pValues[i]);
			return matrix;
		}

		// This is the inverse of MatrixOf: pValues must have room for kElementCount floats.
		void CopyMatrix(const CMatrix4x4& matrix, float* pValues)
		{
			for (int i = 0; i < CMatrix4x4::kElementCount; ++i)
				pValues[i] = matrix.GetElement(i);
		}

		// Hands a new interface to the module through its output pointer.
		template<class Interface>
		int32_t Give(Interface* pInterface, Interface** ppOut)
		{
			*ppOut = pInterface;
			// The New... functions return objects whose count starts at one, so the module owns
			// that count and must release it once.
			return MODULE_OK;
		}

		// Every interface object of the server: a count of its own, deleted at zero. The
		// virtual destructor comes after the interface's slots in the table, which therefore
		// keeps the layout the header declares.
		template<class Interface>
		class CModuleObject : public Interface
		{
		public:
			// The count starts at one, and that count belongs to whoever created the object.
			CModuleObject() = default;
			CModuleObject(const CModuleObject&) = delete;
			CModuleObject& operator=(const CModuleObject&) = delete;
			virtual ~CModuleObject() = default;

			// Both pointers must be non-null. The output is cleared first, so a module finds null
			// whenever the answer is MODULE_E_UNKNOWN_INTERFACE. A known identifier gives back
			// either this object with one more count or a new object with its own count of one; in
			// either case the module must release what it receives.
			int32_t GetInterface(const tUUID* pId, void** ppOut) override
			{
				if (!pId || !ppOut)
					return MODULE_E_NULL_POINTER;
				*ppOut = nullptr;
				void* pOther = QueryInterface(*pId);
				if (!pOther)
					return MODULE_E_UNKNOWN_INTERFACE;
				*ppOut = pOther;
				return MODULE_OK;
			}
			int32_t AddRef() override { return ++m_iCount; }
			int32_t Release() override
			{
				// The count is copied to a local before the delete, because the member no longer
				// exists once the object has been deleted.
				int32_t count = --m_iCount;
				if (count == 0)
					delete this;
				return count;
			}

		protected:
			// The object's own identifier gives itself with one more count; others give a new
			// interface object of the same value or null.
			virtual void* QueryInterface(const tUUID& id) = 0;
			void* Self()
			{
				// The count is raised before the pointer is returned, which matches the one count
				// that GetInterface hands over.
				AddRef();
				return static_cast<Interface*>(this);
			}

		private:
			int32_t m_iCount = 1;
		};

		class CReflectedClassImpl;
		class CReflectedNamespaceImpl;

		// These are declared ahead because the wrappers below convert into one another. Each ...Of
		// function casts to this file's own implementation class, so only interfaces made in this
		// file may be passed to them.
		CBaseObject* ObjectOf(IBaseObject* pObject);
		ReflectedClass* ClassOf(IReflectedClass* pClass);
		CArgument* ArgumentOf(IArgument* pArgument);
		CArgumentArray* ArrayOf(IArray* pArray);
		CBaseObject* StreamOf(IStream* pStream);
		IBaseObject* NewBaseObject(CModuleContext& context, CBaseObject* pObject);
		IArgument* NewArgument(CModuleContext& context, Strong<CArgument> pArgument);
		IReflectedClass* NewReflectedClass(CModuleContext& context, ReflectedClass* pClass);
		IReflectedNamespace* NewReflectedNamespace(CModuleContext& context, ReflectedNamespace* pNamespace);

		// Runs a callback of the module: exceptions never cross into the server.
		bool CallModule(ModuleNative callback, INativeState* pState, int32_t argumentCount, void* pUser,
			CNativeState* pNativeState)
		{
			try
			{
				// An exception from the module becomes a script error on the call's own state, and
				// the value Error returns becomes the call's result.
				return callback(pState, argumentCount, pUser);
			}
			catch (...)
			{
				return pNativeState->Error("Exception in a native module");
			}
		}

		// ---- The state of a native call; it lives on the stack of that call.
		class CNativeStateImpl final : public CModuleObject<INativeState>
		{
		public:
			// CallNative builds this object on its stack for a single call. It refers to that
			// call's state and never outlives it.
			CNativeStateImpl(CModuleContext& context, CNativeState& state) : m_Context(context), m_State(state) {}

			int32_t Release() override
			{
				// Owned by the call: counts are kept for the module's sake, nothing is deleted.
				return 1;
			}

			int32_t SetError(const char* format, ...) override
			{
				// The message is cut off at kMaximumErrorText characters, and a formatting failure
				// (a negative result) records an empty message. Passing the text on through "%s"
				// keeps a '%' in the finished message from being read as a format a second time.
				if (!format)
					return MODULE_E_NULL_POINTER;
				char text[kMaximumErrorText + 1];
				va_list arguments;
				va_start(arguments, format);
				int written = vsnprintf(text, sizeof(text), format, arguments);
				va_end(arguments);
				if (written < 0)
					text[0] = '\0';
				m_State.Error("%s", text);
				return MODULE_OK;
			}
			int32_t GetArgument(uint32_t index, IArgument** ppOut) override
			{
				// An index past the last argument leaves the output null and returns
				// MODULE_E_OUT_OF_RANGE. Otherwise the wrapper holds a strong reference to the
				// call's own argument.
				if (!ppOut)
					return MODULE_E_NULL_POINTER;
				*ppOut = nullptr;
				CArgument* pArgument = m_State.GetArgument(index);
				if (!pArgument)
					return MODULE_E_OUT_OF_RANGE;
				return Give(NewArgument(m_Context, pArgument), ppOut);
			}
			bool CheckBoolean(int32_t index, bool* pValue) override
			{
				// A null output fails the check before the argument is even looked at.
				return Check(pValue, [&] { return m_State.CheckBoolean(index, *pValue); });
			}
			bool CheckInt32(int32_t index, int32_t* pValue) override { return CheckNumber(index, pValue); }
			bool CheckUInt32(int32_t index, uint32_t* pValue) override { return CheckNumber(index, pValue); }
			bool CheckInt64(int32_t index, int64_t* pValue) override { return CheckNumber(index, pValue); }
			bool CheckUInt64(int32_t index, uint64_t* pValue) override { return CheckNumber(index, pValue); }
			bool CheckSingle(int32_t index, float* pValue) override { return CheckNumber(index, pValue); }
			bool CheckDouble(int32_t index, double* pValue) override { return CheckNumber(index, pValue); }
			const char* CheckString(int32_t index, size_t* pLength) override { return m_State.CheckString(index, pLength); }
			bool CheckVector2D(int32_t index, float* pValues) override
			{
				// The vector is read into a local first. The module's floats are written only
				// after the check passes, so on failure they keep whatever they held.
				CVector2D vector;
				if (!Check(pValues, [&] { return m_State.CheckVector2D(index, vector); }))
					return false;
				pValues[0] = vector.x;
				pValues[1] = vector.y;
				return true;
			}
			bool CheckVector3D(int32_t index, float* pValues) override
			{
				CVector3D vector;
				if (!Check(pValues, [&] { return m_State.CheckVector3D(index, vector); }))
					return false;
				pValues[0] = vector.x;
				pValues[1] = vector.y;
				pValues[2] = vector.z;
				return true;
			}
			bool CheckVector4D(int32_t index, float*) override
			{
				// No vector4 is accepted: every call fails with a script error that counts
				// arguments from one, so index 0 reads "argument 1". The output is never written.
				return m_State.Error("Expected vector4 for argument %d", index + 1);
			}
			bool CheckMatrix4x4(int32_t index, float* pValues) override
			{
				CMatrix4x4 matrix;
				if (!Check(pValues, [&] { return m_State.CheckMatrix4x4(index, matrix); }))
					return false;
				CopyMatrix(matrix, pValues);
				return true;
			}
			bool CheckClass(IReflectedClass* pClass, int32_t index, bool allowNull, IBaseObject** ppOut) override
			{
				CBaseObject* pObject = nullptr;
				// When allowNull lets a null argument through, the output is set to null instead
				// of to a view.
				if (!Check(ppOut, [&] { return m_State.CheckClass(ClassOf(pClass), index, allowNull, &pObject); }))
					return false;
				*ppOut = pObject ? NewBaseObject(m_Context, pObject) : nullptr;
				return true;
			}
			bool CheckObject(int32_t index, IBaseObject** ppOut) override
			{
				CBaseObject* pObject = nullptr;
				// The check fails for an argument that holds no referenceable object.
				if (!Check(ppOut, [&] { return (pObject = m_State.CheckReferenceable(index)) != nullptr; }))
					return false;
				*ppOut = NewBaseObject(m_Context, pObject);
				return true;
			}
			bool CheckFunction(int32_t index, IFunction** ppOut) override;
			bool CheckStream(int32_t index, IStream** ppOut) override;
			bool CheckThis(IBaseObject** ppOut, IReflectedClass* pClass) override
			{
				CBaseObject* pObject = nullptr;
				if (!Check(ppOut, [&] { return m_State.GetThis(ClassOf(pClass), &pObject); }))
					return false;
				*ppOut = NewBaseObject(m_Context, pObject);
				return true;
			}
			bool GetThis(IBaseObject** ppOut, IReflectedClass* pClass) override
			{
				// The error text is saved and then set back after CheckThis, which makes this a
				// quiet lookup: a call without a matching "this" returns false and leaves no error
				// behind.
				std::string error = GetErrorText();
				bool found = CheckThis(ppOut, pClass);
				SetErrorText(error.c_str());
				return found;
			}

			int32_t Return(IArgument* pValue) override
			{
				if (!pValue)
					return MODULE_E_NULL_POINTER;
				return Returned([&] { m_State.m_RVal.Add(ArgumentOf(pValue)); });
			}
			int32_t ReturnNull() override
			{
				return Returned([&] { m_State.m_RVal.AddNull(); });
			}
			int32_t ReturnUndefined() override
			{
				return Returned([&] { m_State.m_RVal.AddUndefined(); });
			}
			int32_t ReturnBoolean(bool value) override
			{
				return Returned([&] { m_State.m_RVal.AddBoolean(value); });
			}
			int32_t ReturnString(const char* text, size_t length) override
			{
				// A null text is accepted only for an empty string, that is, with length 0.
				if (!text && length > 0)
					return MODULE_E_NULL_POINTER;
				return Returned([&] { m_State.m_RVal.AddString(text, length); });
			}
			int32_t ReturnStringZ(const char* text) override
			{
				if (!text)
					return MODULE_E_NULL_POINTER;
				return Returned([&] { m_State.m_RVal.AddString(text); });
			}
			int32_t ReturnInt32(int32_t value) override
			{
				return Returned([&] { m_State.m_RVal.AddNumber(value); });
			}
			int32_t ReturnUInt32(uint32_t value) override
			{
				// The uint32 value is widened to int64 so that it stays positive; for example,
				// 4000000000 is returned as that number.
				return Returned([&] { m_State.m_RVal.AddNumber(static_cast<int64_t>(value)); });
			}
			int32_t ReturnInt64(int64_t value) override
			{
				return Returned([&] { m_State.m_RVal.AddNumber(value); });
			}
			int32_t ReturnUInt64(uint64_t value) override
			{
				return Returned([&] { m_State.m_RVal.AddNumber(static_cast<int64_t>(value)); });
			}
			int32_t ReturnSingle(float value) override
			{
				return Returned([&] { m_State.m_RVal.AddNumber(value); });
			}
			int32_t ReturnDouble(double value) override
			{
				return Returned([&] { m_State.m_RVal.AddNumber(value); });
			}
			int32_t ReturnVector2D(float x, float y) override
			{
				return Returned([&] { m_State.m_RVal.AddVector2D(CVector2D(x, y)); });
			}
			int32_t ReturnVector3D(float x, float y, float z) override
			{
				return Returned([&] { m_State.m_RVal.AddVector3D(CVector3D(x, y, z)); });
			}
			// A vector4 return is refused for every input, and nothing is added to the results.
			int32_t ReturnVector4D(float, float, float, float) override { return MODULE_E_NOT_POSSIBLE; }
			int32_t ReturnMatrix4x4(const float* pValues) override
			{
				if (!pValues)
					return MODULE_E_NULL_POINTER;
				return Returned([&] {
					// The sixteen floats are copied into a matrix, which is appended as a matrix
					// argument.
					CMatrix4x4 matrix = MatrixOf(pValues);
					m_State.m_RVal.Append(Strong<CArgument>::Adopt(new CArgumentMatrix4x4(matrix)));
				});
			}
			int32_t ReturnObject(IBaseObject* pObject) override
			{
				// A null object is returned as a null object value, whereas a null stream is
				// refused below.
				return Returned([&] { m_State.m_RVal.AddObject(pObject ? ObjectOf(pObject) : nullptr); });
			}
			int32_t ReturnStream(IStream* pStream) override
			{
				if (!pStream)
					return MODULE_E_NULL_POINTER;
				return Returned([&] { m_State.m_RVal.AddObject(StreamOf(pStream)); });
			}

		protected:
			// Only the native-state identifier gets an answer. The count Self adds is harmless,
			// because Release never deletes this object.
			void* QueryInterface(const tUUID& id) override { return id == kNativeStateId ? Self() : nullptr; }

		private:
			// A check with a null output answers false with the error text of the argument.
			template<class Output, class Run>
			bool Check(Output* pOutput, Run run)
			{
				// A null output pointer becomes a script error on the call, and the check does not
				// run.
				if (!pOutput)
				{
					m_State.Error("%s", "A native module passed a null pointer");
					return false;
				}
				return run();
			}
			template<class T>
			bool CheckNumber(int32_t index, T* pValue)
			{
				return Check(pValue, [&] { return m_State.CheckNumber(index, *pValue); });
			}
			template<class Add>
			int32_t Returned(Add add)
			{
				// Only one value may be returned per call. Once m_RVal holds anything, every later
				// Return... call gets MODULE_E_ALREADY_RETURNED and the first value stays in
				// place.
				if (m_State.m_RVal.GetCount() > 0)
					return MODULE_E_ALREADY_RETURNED;
				add();
				return MODULE_OK;
			}

			CModuleContext& m_Context;
			CNativeState& m_State;
		};

		bool CallNative(tModuleNative* pNative, ModuleNative callback, CNativeState* pState, int argumentCount)
		{
			// The wrapper lives only for this call, so a module must not keep the INativeState
			// pointer after its callback returns.
			CNativeStateImpl state(*pNative->pContext, *pState);
			return CallModule(callback, &state, argumentCount, pNative->pUser, pState);
		}

		bool CallModuleFunction(CNativeState* pState, int argumentCount, void* pUser)
		{
			// pUser is the tModuleNative record made by AddNative. Function calls, constructors,
			// hooks and property getters all come here and run the record's callback.
			auto* pNative = static_cast<tModuleNative*>(pUser);
			return CallNative(pNative, pNative->callback, pState, argumentCount);
		}

		bool CallModuleSetter(CNativeState* pState, int argumentCount, void* pUser)
		{
			// Property setters come here and run the record's setter; the same record also holds
			// the getter.
			auto* pNative = static_cast<tModuleNative*>(pUser);
			return CallNative(pNative, pNative->setter, pState, argumentCount);
		}

		// A native function value made by a module: scripts and natives call it like their own.
		class CModuleFunction final : public CFunction
		{
		public:
			// This record has no setter. The record lives inside the function object, so its
			// address stays fixed for as long as the function exists.
			CModuleFunction(CModuleContext& context, ModuleNative callback, void* pUser)
				: m_Native{&context, callback, nullptr, pUser}
			{
				SetReflectedClass(context.m_Scripting.GetFunctionClass());
			}

			bool Call(const CArgumentArray& arguments, CReturnValue* pResults) override
			{
				// The state is built on a clone of the arguments, so the callback works on copies.
				// The results are moved to pResults only on success, and they are dropped when
				// pResults is null.
				Strong<CArgumentArray> pArguments = arguments.CloneArray();
				CNativeState state(&m_Native.pContext->m_Scripting, nullptr, pArguments);
				if (!CallModuleFunction(&state, static_cast<int>(pArguments->GetCount()), &m_Native))
					return false;
				if (pResults)
					state.m_RVal.Move(pResults);
				return true;
			}

		private:
			tModuleNative m_Native;
		};

		// ---- Functions.
		class CFunctionImpl final : public CModuleObject<IFunction>
		{
		public:
			CFunctionImpl(CModuleContext& context, CFunction* pFunction) : m_Context(context), m_pFunction(pFunction) {}

			int32_t Call(IArray* pArguments, IArray* pResults) override
			{
				CReturnValue results;
				// A null argument array calls the function with an empty argument list.
				bool called = pArguments ? m_pFunction->Call(*ArrayOf(pArguments), &results)
										 : m_pFunction->Call(CArgumentArray(), &results);
				if (!called)
					return MODULE_E_FAILED;
				// When the call fails, the module's result array is left untouched.
				if (pResults)
					results.Move(ArrayOf(pResults));
				return MODULE_OK;
			}

		protected:
			void* QueryInterface(const tUUID& id) override
			{
				if (id == kFunctionId)
					return Self();
				// A base-object request gives a separate counted view of the same function object.
				if (id == kBaseObjectId)
					return NewBaseObject(m_Context, m_pFunction);
				return nullptr;
			}

		private:
			CModuleContext& m_Context;
			Strong<CFunction> m_pFunction;
		};

		bool CNativeStateImpl::CheckFunction(int32_t index, IFunction** ppOut)
		{
			CFunction* pFunction = nullptr;
			if (!Check(ppOut, [&] { return (pFunction = m_State.CheckFunction(index)) != nullptr; }))
				return false;
			*ppOut = new CFunctionImpl(m_Context, pFunction);
			return true;
		}

		// ---- Streams: the script Stream object that holds the stream.
		class CStreamImpl final : public CModuleObject<IStream>
		{
		public:
			CStreamImpl(CModuleContext& context, CBaseObject* pStream) : m_Context(context), m_pStream(pStream) {}

			CBaseObject* GetObject() const { return m_pStream; }

		protected:
			void* QueryInterface(const tUUID& id) override
			{
				if (id == kStreamId)
					return Self();
				if (id == kBaseObjectId)
					return NewBaseObject(m_Context, m_pStream);
				return nullptr;
			}

		private:
			CModuleContext& m_Context;
			// This strong reference keeps the script Stream object alive while the module holds
			// the interface.
			Strong<CBaseObject> m_pStream;
		};

		CBaseObject* StreamOf(IStream* pStream)
		{
			// The cast takes pStream to be a CStreamImpl, so only IStream objects made in this
			// file may be passed.
			return static_cast<CStreamImpl*>(pStream)->GetObject();
		}

		bool IsStreamObject(CModuleContext& context, CBaseObject* pObject)
		{
			ReflectedClass* pStreamClass = context.m_Scripting.GetGlobal().m_pStreamClass;
			// The answer is false for a null object, when no Stream class is registered, or for an
			// object without a class. An object whose class derives from Stream counts as a
			// stream.
			return pObject && pStreamClass && pObject->GetReflectedClass() &&
				pObject->GetReflectedClass()->IsA(pStreamClass);
		}

		bool CNativeStateImpl::CheckStream(int32_t index, IStream** ppOut)
		{
			if (!Check(ppOut, [&] { return m_State.CheckStream(index) != nullptr; }))
				return false;
			*ppOut = new CStreamImpl(m_Context, m_State.GetArgument(index)->ToObject(nullptr));
			return true;
		}

		// ---- Objects. The private pointer and the destructor ride on the object itself.
		class CModuleObjectData final : public IUserData
		{
		public:
			// The data is attached to its owner as user data. m_pOwner takes no count on the
			// owner.
			CModuleObjectData(CModuleContext& context, CBaseObject* pOwner) : m_Context(context), m_pOwner(pOwner) {}
			~CModuleObjectData() override;

			void* m_pPrivate = nullptr;
			ModuleObjectDestructor m_pDestructor = nullptr;
			void* m_pDestructorUser = nullptr;

		private:
			CModuleContext& m_Context;
			CBaseObject* m_pOwner;
		};

		CModuleObjectData* GetObjectData(CModuleContext& context, CBaseObject* pObject, bool create)
		{
			// When the object already carries user data of another kind, the dynamic_cast gives
			// null, and the callers answer MODULE_E_NOT_POSSIBLE or null. With create false, an
			// object without data stays without and the answer is null.
			if (IUserData* pData = pObject->GetUserData())
				return dynamic_cast<CModuleObjectData*>(pData);
			if (!create)
				return nullptr;
			auto* pData = new CModuleObjectData(context, pObject);
			pObject->AddUserData(pData);
			return pData;
		}

		class CBaseObjectImpl final : public CModuleObject<IBaseObject>
		{
		public:
			// A passing view takes no count: the destructor's view of an object that is going.
			CBaseObjectImpl(CModuleContext& context, CBaseObject* pObject, bool counted)
				: m_Context(context), m_pObject(pObject), m_bCounted(counted)
			{
				// A counted view keeps the object alive as long as the module holds the interface,
				// and the destructor gives that count back.
				if (m_bCounted)
					m_pObject->AddRef();
			}
			~CBaseObjectImpl() override
			{
				if (m_bCounted)
					m_pObject->Release();
			}

			CBaseObject* GetObject() const { return m_pObject; }

			int32_t SetPrivate(void* pData) override
			{
				CModuleObjectData* pObjectData = GetObjectData(m_Context, m_pObject, true);
				if (!pObjectData)
					return MODULE_E_NOT_POSSIBLE;
				pObjectData->m_pPrivate = pData;
				return MODULE_OK;
			}
			void* GetPrivate() override
			{
				CModuleObjectData* pObjectData = GetObjectData(m_Context, m_pObject, false);
				return pObjectData ? pObjectData->m_pPrivate : nullptr;
			}
			bool IsA(IReflectedClass* pClass) override
			{
				ReflectedClass* pOwn = m_pObject->GetReflectedClass();
				// The answer is false for a null class or for an object without a class.
				return pClass && pOwn && pOwn->IsA(ClassOf(pClass));
			}
			int32_t AddDestructor(ModuleObjectDestructor destructor, void* pUser) override
			{
				if (!destructor)
					return MODULE_E_NULL_POINTER;
				// The call is refused on the passing view given to a destructor. It is also
				// refused when a destructor is already set, so each object carries at most one
				// module destructor.
				if (!m_bCounted)
					return MODULE_E_NOT_POSSIBLE;
				CModuleObjectData* pObjectData = GetObjectData(m_Context, m_pObject, true);
				if (!pObjectData || pObjectData->m_pDestructor)
					return MODULE_E_NOT_POSSIBLE;
				pObjectData->m_pDestructor = destructor;
				pObjectData->m_pDestructorUser = pUser;
				return MODULE_OK;
			}
			int32_t AssignClass(IReflectedClass* pClass) override
			{
				if (!pClass)
					return MODULE_E_NULL_POINTER;
				// The object's class is replaced outright; nothing checks the class the object had
				// before.
				m_pObject->SetReflectedClass(ClassOf(pClass));
				return MODULE_OK;
			}
			int32_t GetReflectedClass(IReflectedClass** ppOut) override
			{
				if (!ppOut)
					return MODULE_E_NULL_POINTER;
				*ppOut = nullptr;
				ReflectedClass* pClass = m_pObject->GetReflectedClass();
				// For an object without a class, the output stays null and the answer is
				// MODULE_E_FAILED.
				if (!pClass)
					return MODULE_E_FAILED;
				return Give(NewReflectedClass(m_Context, pClass), ppOut);
			}

		protected:
			void* QueryInterface(const tUUID& id) override
			{
				if (id == kBaseObjectId)
					return Self();
				// A stream interface is given only for a counted view whose object is a Stream.
				// The passing view inside a destructor never gives one out.
				if (id == kStreamId && m_bCounted && IsStreamObject(m_Context, m_pObject))
					return static_cast<IStream*>(new CStreamImpl(m_Context, m_pObject));
				return nullptr;
			}

		private:
			CModuleContext& m_Context;
			CBaseObject* m_pObject;
			bool m_bCounted;
		};

		CModuleObjectData::~CModuleObjectData()
		{
			// Nothing runs unless a destructor was set. The view passed to it takes no count on
			// the owner, and an exception from the module is logged and swallowed so the owner's
			// destruction goes on.
			if (!m_pDestructor)
				return;
			CBaseObjectImpl view(m_Context, m_pOwner, false);
			try
			{
				m_pDestructor(&view, m_pDestructorUser);
			}
			catch (...)
			{
				if (Context* pContext = GetContext())
					pContext->LogText(LOGTYPE_ERROR, "Exception in a native module's object destructor");
			}
		}

		IBaseObject* NewBaseObject(CModuleContext& context, CBaseObject* pObject)
		{
			// Every view made here is counted; only ~CModuleObjectData makes a passing view.
			return new CBaseObjectImpl(context, pObject, true);
		}

		CBaseObject* ObjectOf(IBaseObject* pObject)
		{
			// The cast takes pObject to be a CBaseObjectImpl made in this file.
			return static_cast<CBaseObjectImpl*>(pObject)->GetObject();
		}

		// ---- Arrays and dictionaries.
		class CArrayImpl final : public CModuleObject<IArray>
		{
		public:
			CArrayImpl(CModuleContext& context, CArgumentArray* pArray) : m_Context(context), m_pArray(pArray) {}

			CArgumentArray* GetArray() const { return m_pArray; }

			uint32_t GetCount() override { return static_cast<uint32_t>(m_pArray->GetCount()); }
			int32_t GetAt(uint32_t index, IArgument** ppOut) override
			{
				if (!ppOut)
					return MODULE_E_NULL_POINTER;
				*ppOut = nullptr;
				// An index past the end leaves the output null and returns MODULE_E_OUT_OF_RANGE.
				CArgument* pValue = m_pArray->Get(index);
				if (!pValue)
					return MODULE_E_OUT_OF_RANGE;
				return Give(NewArgument(m_Context, pValue), ppOut);
			}
			int32_t Clear() override
			{
				m_pArray->Clear();
				return MODULE_OK;
			}
			int32_t Resize(uint32_t count) override
			{
				// All elements are moved into a local array, then the first count are appended
				// back and the rest of the length is padded with nulls. With three elements,
				// Resize(5) keeps them all and adds two nulls, while Resize(1) keeps only the
				// first and lets the local array drop the other two.
				CArgumentArray elements;
				m_pArray->Move(&elements);
				for (size_t i = 0; i < count; ++i)
				{
					if (i < elements.GetCount())
						m_pArray->Append(elements.Get(i));
					else
						m_pArray->AddNull();
				}
				return MODULE_OK;
			}
			int32_t Insert(IArgument* pValue) override
			{
				if (!pValue)
					return MODULE_E_NULL_POINTER;
				// A copy: an array inserted into itself would otherwise hold itself for ever.
				m_pArray->Add(ArgumentOf(pValue));
				return MODULE_OK;
			}
			int32_t Move(IArray* pFrom) override
			{
				if (!pFrom)
					return MODULE_E_NULL_POINTER;
				CArgumentArray* pSource = ArrayOf(pFrom);
				// Moving an array into itself is skipped. Otherwise the source's elements are
				// moved into this array.
				if (pSource != m_pArray.Get())
					pSource->Move(m_pArray);
				return MODULE_OK;
			}

		protected:
			void* QueryInterface(const tUUID& id) override
			{
				if (id == kArrayId)
					return Self();
				// This gives an argument view of the same array, not a copy of it.
				if (id == kArgumentId)
					return NewArgument(m_Context, m_pArray.Get());
				return nullptr;
			}

		private:
			CModuleContext& m_Context;
			Strong<CArgumentArray> m_pArray;
		};

		CArgumentArray* ArrayOf(IArray* pArray)
		{
			return static_cast<CArrayImpl*>(pArray)->GetArray();
		}

		class CDictionaryImpl final : public CModuleObject<IDictionary>
		{
		public:
			CDictionaryImpl(CModuleContext& context, CArgumentMap* pMap) : m_Context(context), m_pMap(pMap) {}

			int32_t Clear() override
			{
				m_pMap->Clear();
				return MODULE_OK;
			}
			int32_t Resize(uint32_t count) override
			{
				// Only room is reserved; the existing entries are left unchanged.
				m_pMap->Reserve(count);
				return MODULE_OK;
			}
			int32_t Remove(const char* key) override
			{
				if (!key)
					return MODULE_E_NULL_POINTER;
				// A key that is not present gives MODULE_E_FAILED.
				return m_pMap->Remove(key) ? MODULE_OK : MODULE_E_FAILED;
			}
			int32_t Get(const char* key, IArgument** ppOut) override
			{
				if (!key || !ppOut)
					return MODULE_E_NULL_POINTER;
				*ppOut = nullptr;
				CArgument* pValue = m_pMap->Get(key);
				if (!pValue)
					return MODULE_E_FAILED;
				return Give(NewArgument(m_Context, pValue), ppOut);
			}
			int32_t Set(const char* key, IArgument* pValue) override
			{
				if (!key || !pValue)
					return MODULE_E_NULL_POINTER;
				// The dictionary stores a clone, so later changes to the module's argument do not
				// show in it. A value that cannot be cloned gives MODULE_E_NOT_POSSIBLE and leaves
				// the map unchanged.
				Strong<CArgument> pCopy = ArgumentOf(pValue)->Clone();
				if (!pCopy)
					return MODULE_E_NOT_POSSIBLE;
				m_pMap->Set(key, std::move(pCopy));
				return MODULE_OK;
			}

		protected:
			void* QueryInterface(const tUUID& id) override
			{
				if (id == kDictionaryId)
					return Self();
				// This gives an argument view of the same map, not a copy of it.
				if (id == kArgumentId)
					return NewArgument(m_Context, m_pMap.Get());
				return nullptr;
			}

		private:
			CModuleContext& m_Context;
			Strong<CArgumentMap> m_pMap;
		};

		// ---- Argument values.
		class CArgumentImpl final : public CModuleObject<IArgument>
		{
		public:
			CArgumentImpl(CModuleContext& context, Strong<CArgument> pValue)
				: m_Context(context), m_pValue(std::move(pValue))
			{
			}

			CArgument* GetValue() const { return m_pValue; }

			int32_t Clone(IArgument** ppOut) override
			{
				if (!ppOut)
					return MODULE_E_NULL_POINTER;
				*ppOut = nullptr;
				// When the value cannot be cloned, the answer is MODULE_E_NOT_POSSIBLE and the
				// output stays null.
				Strong<CArgument> pCopy = m_pValue->Clone();
				if (!pCopy)
					return MODULE_E_NOT_POSSIBLE;
				return Give(NewArgument(m_Context, std::move(pCopy)), ppOut);
			}
			uint32_t GetType() override { return m_pValue->GetType(); }
			const char* GetTypeName() override { return m_pValue->GetTypeName(); }
			bool IsNull() override { return Is(ARGUMENT_NIL); }
			bool IsBoolean() override { return Is(ARGUMENT_BOOLEAN); }
			bool IsString() override { return Is(ARGUMENT_STRING); }
			bool IsObject() override { return m_pValue->IsObject(); }
			bool IsVector2D() override { return Is(ARGUMENT_VECTOR2D); }
			bool IsVector3D() override { return Is(ARGUMENT_VECTOR3D); }
			bool IsVector4D() override { return Is(ARGUMENT_VECTOR4D); }
			bool IsMatrix4x4() override { return Is(ARGUMENT_MATRIX4X4); }
			bool IsNumber() override { return m_pValue->IsNumber(); }
			bool IsArray() override { return Is(ARGUMENT_ARRAY); }
			bool IsDictionary() override { return Is(ARGUMENT_MAP); }
			bool IsFunction() override { return Is(ARGUMENT_FUNCTION); }
			bool ToBoolean() override
			{
				// Nil and undefined are false, and a boolean is its own value. Anything ToNumber
				// can convert is true unless it is zero, and anything else is true. For example, 0
				// gives false, 0.5 gives true, and a value with no number gives true.
				switch (m_pValue->GetType())
				{
					case ARGUMENT_NIL:
					case ARGUMENT_UNDEFINED: return false;
					case ARGUMENT_BOOLEAN: return static_cast<CArgumentBoolean*>(m_pValue.Get())->m_Value;
					default: break;
				}
				double number = 0;
				return m_pValue->ToNumber(number) ? number != 0 : true;
			}
			int32_t ToString(const char** ppText, size_t* pLength) override
			{
				if (!ppText)
					return MODULE_E_NULL_POINTER;
				// Only string arguments are answered, with nothing converted; a number argument,
				// for example, gives MODULE_E_NOT_POSSIBLE. The length is written only when
				// pLength is given.
				if (!Is(ARGUMENT_STRING))
					return MODULE_E_NOT_POSSIBLE;
				auto* pString = static_cast<CArgumentString*>(m_pValue.Get());
				*ppText = pString->GetString();
				if (pLength)
					*pLength = pString->GetLength();
				return MODULE_OK;
			}
			int32_t ToObject(IBaseObject** ppOut, IReflectedClass* pClass) override
			{
				if (!ppOut)
					return MODULE_E_NULL_POINTER;
				*ppOut = nullptr;
				// With a class given, the conversion is asked for that class; a null class asks
				// for any object.
				CBaseObject* pObject = m_pValue->ToObject(pClass ? ClassOf(pClass) : nullptr);
				if (!pObject)
					return MODULE_E_NOT_POSSIBLE;
				return Give(NewBaseObject(m_Context, pObject), ppOut);
			}
			int32_t ToVector2D(float* pValues) override
			{
				return Floats<CArgumentVector2D>(pValues, [&](const CVector2D& vector) {
					pValues[0] = vector.x;
					pValues[1] = vector.y;
				});
			}
			int32_t ToVector3D(float* pValues) override
			{
				return Floats<CArgumentVector3D>(pValues, [&](const CVector3D& vector) {
					pValues[0] = vector.x;
					pValues[1] = vector.y;
					pValues[2] = vector.z;
				});
			}
			// This is refused for every input, with a null pointer reported first.
			int32_t ToVector4D(float* pValues) override { return pValues ? MODULE_E_NOT_POSSIBLE : MODULE_E_NULL_POINTER; }
			int32_t ToMatrix4x4(float* pValues) override
			{
				return Floats<CArgumentMatrix4x4>(pValues, [&](const CMatrix4x4& matrix) { CopyMatrix(matrix, pValues); });
			}
			int32_t ToInt32(int32_t* pValue) override { return Number(pValue); }
			int32_t ToUInt32(uint32_t* pValue) override { return Number(pValue); }
			int32_t ToInt64(int64_t* pValue) override { return Number(pValue); }
			int32_t ToUInt64(uint64_t* pValue) override { return Number(pValue); }
			int32_t ToSingle(float* pValue) override { return Number(pValue); }
			int32_t ToDouble(double* pValue) override { return Number(pValue); }
			int32_t ToFunction(IFunction** ppOut) override
			{
				if (!ppOut)
					return MODULE_E_NULL_POINTER;
				*ppOut = nullptr;
				CFunction* pFunction = FunctionOf();
				if (!pFunction)
					return MODULE_E_NOT_POSSIBLE;
				return Give<IFunction>(new CFunctionImpl(m_Context, pFunction), ppOut);
			}
			int32_t ToStream(IStream** ppOut) override
			{
				if (!ppOut)
					return MODULE_E_NULL_POINTER;
				*ppOut = nullptr;
				// Any argument whose object belongs to the Stream class, or to a class derived
				// from it, can be taken as a stream.
				CBaseObject* pObject = m_pValue->ToObject(nullptr);
				if (!IsStreamObject(m_Context, pObject))
					return MODULE_E_NOT_POSSIBLE;
				return Give<IStream>(new CStreamImpl(m_Context, pObject), ppOut);
			}

		protected:
			void* QueryInterface(const tUUID& id) override
			{
				if (id == kArgumentId)
					return Self();
				// The array and dictionary views wrap this same value, so changes made through
				// them change this argument. Other identifiers, or a type that does not match,
				// give null.
				if (id == kArrayId && Is(ARGUMENT_ARRAY))
					return static_cast<IArray*>(new CArrayImpl(m_Context, static_cast<CArgumentArray*>(m_pValue.Get())));
				if (id == kDictionaryId && Is(ARGUMENT_MAP))
					return static_cast<IDictionary*>(
						new CDictionaryImpl(m_Context, static_cast<CArgumentMap*>(m_pValue.Get())));
				if (id == kFunctionId)
				{
					CFunction* pFunction = FunctionOf();
					return pFunction ? static_cast<IFunction*>(new CFunctionImpl(m_Context, pFunction)) : nullptr;
				}
				return nullptr;
			}

		private:
			// The type is compared exactly, with no conversion.
			bool Is(uint8_t type) const { return m_pValue->GetType() == type; }
			CFunction* FunctionOf() const
			{
				return Is(ARGUMENT_FUNCTION) ? static_cast<CArgumentFunction*>(m_pValue.Get())->GetFunction() : nullptr;
			}
			template<class T>
			int32_t Number(T* pValue)
			{
				if (!pValue)
					return MODULE_E_NULL_POINTER;
				// The conversion is left to ToNumber; when it fails, the answer is
				// MODULE_E_NOT_POSSIBLE.
				return m_pValue->ToNumber(*pValue) ? MODULE_OK : MODULE_E_NOT_POSSIBLE;
			}
			template<class Value, class Copy>
			int32_t Floats(float* pValues, Copy copy)
			{
				if (!pValues)
					return MODULE_E_NULL_POINTER;
				// The type must match exactly: ToVector3D on a vector2 argument gives
				// MODULE_E_NOT_POSSIBLE.
				if (!Is(Value::kType))
					return MODULE_E_NOT_POSSIBLE;
				copy(static_cast<Value*>(m_pValue.Get())->m_Value);
				return MODULE_OK;
			}

			CModuleContext& m_Context;
			Strong<CArgument> m_pValue;
		};

		IArgument* NewArgument(CModuleContext& context, Strong<CArgument> pArgument)
		{
			// The wrapper holds a strong reference to the argument for as long as it lives.
			return new CArgumentImpl(context, std::move(pArgument));
		}

		CArgument* ArgumentOf(IArgument* pArgument)
		{
			// The cast takes pArgument to be a CArgumentImpl made in this file.
			return static_cast<CArgumentImpl*>(pArgument)->GetValue();
		}

		class CArgumentFactoryImpl final : public CModuleObject<IArgumentFactory>
		{
		public:
			explicit CArgumentFactoryImpl(CModuleContext& context) : m_Context(context) {}

			int32_t CreateNull(IArgument** ppOut) override
			{
				return Make(ppOut, [] { return CArgument::Create(ARGUMENT_NIL); });
			}
			int32_t CreateBoolean(IArgument** ppOut, bool value) override { return Value<CArgumentBoolean>(ppOut, value); }
			int32_t CreateString(IArgument** ppOut, const char* text, size_t length) override
			{
				// A null text is accepted only for an empty string, that is, with length 0.
				if (!text && length > 0)
					return MODULE_E_NULL_POINTER;
				return Value<CArgumentString>(ppOut, text, length);
			}
			int32_t CreateStringZ(IArgument** ppOut, const char* text) override
			{
				if (!text)
					return MODULE_E_NULL_POINTER;
				return Value<CArgumentString>(ppOut, text, strlen(text));
			}
			int32_t CreateObject(IArgument** ppOut, IBaseObject* pObject) override
			{
				if (!pObject)
					return MODULE_E_NULL_POINTER;
				// The argument comes from the object's own CreateArgument and is adopted without
				// an extra count.
				return Make(ppOut, [&] { return Strong<CArgument>::Adopt(ObjectOf(pObject)->CreateArgument()); });
			}
			int32_t CreateVector2D(IArgument** ppOut, float x, float y) override
			{
				return Value<CArgumentVector2D>(ppOut, CVector2D(x, y));
			}
			int32_t CreateVector3D(IArgument** ppOut, float x, float y, float z) override
			{
				return Value<CArgumentVector3D>(ppOut, CVector3D(x, y, z));
			}
			int32_t CreateVector4D(IArgument** ppOut, float, float, float, float) override
			{
				// The output is cleared and the call is refused, because no vector4 argument can
				// be made.
				if (ppOut)
					*ppOut = nullptr;
				return ppOut ? MODULE_E_NOT_POSSIBLE : MODULE_E_NULL_POINTER;
			}
			int32_t CreateMatrix4x4(IArgument** ppOut, const float* pValues) override
			{
				if (!pValues)
					return MODULE_E_NULL_POINTER;
				return Value<CArgumentMatrix4x4>(ppOut, MatrixOf(pValues));
			}
			int32_t CreateInt32(IArgument** ppOut, int32_t value) override { return Value<CArgumentInteger>(ppOut, value); }
			int32_t CreateUInt32(IArgument** ppOut, uint32_t value) override
			{
				// The unsigned value goes into a 64-bit integer argument, so 3000000000 keeps its
				// value; CreateInt32 uses the 32-bit kind instead.
				return Value<CArgumentLongInteger>(ppOut, static_cast<int64_t>(value));
			}
			int32_t CreateInt64(IArgument** ppOut, int64_t value) override
			{
				return Value<CArgumentLongInteger>(ppOut, value);
			}
			int32_t CreateUInt64(IArgument** ppOut, uint64_t value) override
			{
				return Value<CArgumentLongInteger>(ppOut, static_cast<int64_t>(value));
			}
			int32_t CreateSingle(IArgument** ppOut, float value) override { return Value<CArgumentFloat>(ppOut, value); }
			int32_t CreateDouble(IArgument** ppOut, double value) override { return Value<CArgumentDouble>(ppOut, value); }
			int32_t CreateArray(IArgument** ppOut) override { return Value<CArgumentArray>(ppOut); }
			int32_t CreateDictionary(IArgument** ppOut) override { return Value<CArgumentMap>(ppOut); }
			int32_t CreateUndefined(IArgument** ppOut) override
			{
				return Make(ppOut, [] { return CArgument::Create(ARGUMENT_UNDEFINED); });
			}
			int32_t CreateFunction(IArgument** ppOut, IScripting* pScripting, ModuleNative callback, void* pUser) override
			{
				// pScripting is only checked for null. The function is built on this context's
				// scripting and holds its own native record.
				if (!pScripting || !callback)
					return MODULE_E_NULL_POINTER;
				return Make(ppOut, [&] {
					Strong<CFunction> pFunction = Strong<CFunction>::Adopt(new CModuleFunction(m_Context, callback, pUser));
					return Strong<CArgument>::Adopt(new CArgumentFunction(pFunction));
				});
			}

		protected:
			void* QueryInterface(const tUUID& id) override { return id == kArgumentFactoryId ? Self() : nullptr; }

		private:
			template<class Create>
			int32_t Make(IArgument** ppOut, Create create)
			{
				// A null output is refused before any argument is created.
				if (!ppOut)
					return MODULE_E_NULL_POINTER;
				return Give(NewArgument(m_Context, create()), ppOut);
			}
			template<class T, class... Args>
			int32_t Value(IArgument** ppOut, Args&&... args)
			{
				// The arguments are forwarded to T's constructor, and the new value is adopted, so
				// the wrapper holds its only count.
				return Make(ppOut, [&] { return Strong<CArgument>::Adopt(new T(std::forward<Args>(args)...)); });
			}

			CModuleContext& m_Context;
		};

		// ---- The reflected tree.
		bool HasName(const char* name, const char* candidate)
		{
			// Names are compared exactly, including case.
			return strcmp(name, candidate) == 0;
		}

		template<class Container>
		bool HoldsFunctionOrProperty(const Container& container, const char* name)
		{
			// The search is linear, over the owner's direct functions first and then its
			// properties.
			for (const auto& pFunction : container.GetFunctions())
			{
				if (HasName(name, pFunction->function.GetName()))
					return true;
			}
			for (const auto& pProperty : container.GetProperties())
			{
				if (HasName(name, pProperty->name.c_str()))
					return true;
			}
			return false;
		}

		bool HoldsName(const ReflectedNamespace& ns, const char* name)
		{
			// Class names count as well, so a new class may not share a name with a function,
			// property or class in the same namespace. Nested namespaces are not searched.
			if (HoldsFunctionOrProperty(ns, name))
				return true;
			for (const auto& pClass : ns.GetClasses())
			{
				if (HasName(name, pClass->GetName()))
					return true;
			}
			return false;
		}

		// True when pTarget is pRoot or below it.
		bool Contains(const ReflectedNamespace* pRoot, const ReflectedNamespace* pTarget)
		{
			// The walk is a depth-first recursion over the nested namespaces.
			if (pRoot == pTarget)
				return true;
			for (const auto& pChild : pRoot->GetNamespaces())
			{
				if (Contains(pChild.get(), pTarget))
					return true;
			}
			return false;
		}

		bool ContainsClass(const ReflectedNamespace* pRoot, const ReflectedClass* pTarget)
		{
			// The visitor returns false at the target to stop the walk, and a walk that stopped is
			// read as found.
			return !pRoot->VisitClasses([pTarget](const ReflectedClass* pClass) { return pClass != pTarget; });
		}

		// Registers a function or property in a namespace or class and remembers how to take it
		// back; the registration goes only while the owner is still in the tree.
		template<class Owner, class Member>
		void Journal(CModuleContext& context, Owner* pOwner, const Member* pMember)
		{
			CScripting* pScripting = &context.m_Scripting;
			// The undo captures raw pointers and, when it runs, checks that the owner can still be
			// reached from the global namespace. An owner taken out of the tree by then is left
			// alone.
			context.AddUndo([pScripting, pOwner, pMember] {
				if constexpr (std::is_same_v<Owner, ReflectedClass>)
				{
					if (ContainsClass(&pScripting->GetGlobal(), pOwner))
						pOwner->Remove(pMember);
				}
				else if (Contains(&pScripting->GetGlobal(), pOwner))
					pOwner->Remove(pMember);
			});
		}

		// Only a module's own namespaces may be emptied, and only while it registers: the
		// engines bind to what they find when they build their classes.
		bool MayClear(CModuleContext& context, const ReflectedNamespace* pNamespace)
		{
			ReflectedNamespace* pModules = context.m_Scripting.GetModuleNamespace();
			// For example, a module's own namespace under the modules namespace may be cleared
			// while the module registers. The modules namespace itself, and anything outside it,
			// never may.
			return context.m_bRegistering && pNamespace != pModules && Contains(pModules, pNamespace);
		}

		template<class Owner>
		int32_t AddFunction(CModuleContext& context, Owner* pOwner, const char* name, const char* signature,
			ModuleNative callback, void* pUser)
		{
			if (!name || !signature || !callback)
				return MODULE_E_NULL_POINTER;
			// A name already used by a function or property of the same owner is refused, not
			// replaced.
			if (HoldsFunctionOrProperty(*pOwner, name))
				return MODULE_E_REFUSED;
			// The record from AddNative becomes the handler's user data, and CallModuleFunction
			// finds the module's callback in it.
			pOwner->RegisterFunction(name, signature, CallModuleFunction, context.AddNative(callback, nullptr, pUser));
			// back() is the function that was just registered, because RegisterFunction is
			// expected to append it.
			Journal(context, pOwner, pOwner->GetFunctions().back().get());
			return MODULE_OK;
		}

		template<class Owner>
		int32_t AddProperty(CModuleContext& context, Owner* pOwner, void* pUser, const char* name, uint8_t type,
			ModuleNative getter, ModuleNative setter)
		{
			// A getter is required and a setter is optional; without a setter, the property is
			// registered with no setter handler.
			if (!name || !getter)
				return MODULE_E_NULL_POINTER;
			if (HoldsFunctionOrProperty(*pOwner, name))
				return MODULE_E_REFUSED;
			pOwner->AddProperty(context.AddNative(getter, setter, pUser), name, type, CallModuleFunction,
				setter ? CallModuleSetter : nullptr);
			Journal(context, pOwner, pOwner->GetProperties().back().get());
			return MODULE_OK;
		}

		class CReflectedClassImpl final : public CModuleObject<IReflectedClass>
		{
		public:
			CReflectedClassImpl(CModuleContext& context, ReflectedClass* pClass) : m_Context(context), m_pClass(pClass) {}

			ReflectedClass* GetClass() const { return m_pClass; }

			const char* GetName() override { return m_pClass->GetName(); }
			int32_t Clear() override
			{
				bool own = false;
				// Clearing is allowed only for a class under one of the namespaces inside the
				// modules namespace, and only while registering.
				for (const auto& pNamespace : m_Context.m_Scripting.GetModuleNamespace()->GetNamespaces())
					own = own || ContainsClass(pNamespace.get(), m_pClass);
				if (!own || !m_Context.m_bRegistering)
					return MODULE_E_NOT_POSSIBLE;
				m_pClass->Clear();
				return MODULE_OK;
			}
			bool IsA(IReflectedClass* pClass) override { return pClass && m_pClass->IsA(ClassOf(pClass)); }
			int32_t RegisterConstructor(const char* name, ModuleNative callback, void* pUser) override
			{
				if (!name || !callback)
					return MODULE_E_NULL_POINTER;
				// The constructor in place is saved, so the undo can register it again with its
				// own signature, handler and user data.
				ReflectedHook previous = m_pClass->GetConstructor();
				m_pClass->RegisterConstructor(name, CallModuleFunction, m_Context.AddNative(callback, nullptr, pUser));
				RestoreLater([previous](ReflectedClass* pClass) {
					pClass->RegisterConstructor(previous.function.GetSignature(), previous.function.GetHandler(),
						previous.pUser);
				});
				return MODULE_OK;
			}
			int32_t RegisterClone(ModuleNative callback, void* pUser) override
			{
				return Hook(callback, pUser, &ReflectedClass::SetCloneHook,
					[](ReflectedClass* p) { return p->FindCloneHook(); });
			}
			int32_t RegisterMove(ModuleNative callback, void* pUser) override
			{
				return Hook(callback, pUser, &ReflectedClass::SetMoveHook,
					[](ReflectedClass* p) { return p->FindMoveHook(); });
			}
			int32_t RegisterToString(ModuleNative callback, void* pUser) override
			{
				return Hook(callback, pUser, &ReflectedClass::SetToStringHook,
					[](ReflectedClass* p) { return p->FindToStringHook(); });
			}
			int32_t RegisterFunction(const char* name, const char* signature, ModuleNative callback, void* pUser) override
			{
				return AddFunction(m_Context, m_pClass, name, signature, callback, pUser);
			}
			int32_t AddProperty(void* pUser, const char* name, uint8_t type, ModuleNative getter,
				ModuleNative setter) override
			{
				return Vantor3D::AddProperty(m_Context, m_pClass, pUser, name, type, getter, setter);
			}

		protected:
			void* QueryInterface(const tUUID& id) override { return id == kReflectedClassId ? Self() : nullptr; }

		private:
			template<class Restore>
			void RestoreLater(Restore restore)
			{
				CScripting* pScripting = &m_Context.m_Scripting;
				ReflectedClass* pClass = m_pClass;
				m_Context.AddUndo([pScripting, pClass, restore] {
					// The earlier hook is put back only while the class is still in the tree.
					if (ContainsClass(&pScripting->GetGlobal(), pClass))
						restore(pClass);
				});
			}
			// A hook of this class: a base class's hook found through the chain is not its own.
			template<class Find>
			int32_t Hook(ModuleNative callback, void* pUser, void (ReflectedClass::*set)(NativeHandler, void*), Find find)
			{
				if (!callback)
					return MODULE_E_NULL_POINTER;
				const ReflectedHook* pFound = find(m_pClass);
				ReflectedHook previous;
				// The earlier hook is copied only when it is the class's own. When the base class
				// yields the same hook, the hook is inherited, so previous stays default and the
				// undo does not copy the base's hook into this class.
				if (pFound && (!m_pClass->GetBaseClass() || find(m_pClass->GetBaseClass()) != pFound))
					previous = *pFound;
				(m_pClass->*set)(CallModuleFunction, m_Context.AddNative(callback, nullptr, pUser));
				RestoreLater([previous, set](ReflectedClass* pClass) {
					(pClass->*set)(previous.function.GetHandler(), previous.pUser);
				});
				return MODULE_OK;
			}

			CModuleContext& m_Context;
			ReflectedClass* m_pClass;
		};

		ReflectedClass* ClassOf(IReflectedClass* pClass)
		{
			return pClass ? static_cast<CReflectedClassImpl*>(pClass)->GetClass() : nullptr;
		}

		IReflectedClass* NewReflectedClass(CModuleContext& context, ReflectedClass* pClass)
		{
			return new CReflectedClassImpl(context, pClass);
		}

		class CReflectedNamespaceImpl final : public CModuleObject<IReflectedNamespace>
		{
		public:
			CReflectedNamespaceImpl(CModuleContext& context, ReflectedNamespace* pNamespace)
				: m_Context(context), m_pNamespace(pNamespace)
			{
			}

			int32_t Clear() override
			{
				if (!MayClear(m_Context, m_pNamespace))
					return MODULE_E_NOT_POSSIBLE;
				m_pNamespace->Clear();
				return MODULE_OK;
			}
			int32_t GetNamespace(const char* name, IReflectedNamespace** ppOut) override
			{
				if (!name || !ppOut)
					return MODULE_E_NULL_POINTER;
				*ppOut = nullptr;
				for (const auto& pChild : m_pNamespace->GetNamespaces())
				{
					if (HasName(name, pChild->GetName()))
						return Give(NewReflectedNamespace(m_Context, pChild.get()), ppOut);
				}
				char text[kMaximumErrorText + 1];
				// The message is cut off at kMaximumErrorText characters.
				snprintf(text, sizeof(text), "Namespace %s not found.", name);
				SetErrorText(text);
				return MODULE_E_FAILED;
			}
			int32_t AddNamespace(const char* name, IReflectedNamespace** ppOut) override
			{
				if (!name || !ppOut)
					return MODULE_E_NULL_POINTER;
				return Give(NewReflectedNamespace(m_Context, m_pNamespace->AddNamespace(name)), ppOut);
			}
			int32_t RegisterFunction(const char* name, const char* signature, ModuleNative callback, void* pUser) override
			{
				return AddFunction(m_Context, m_pNamespace, name, signature, callback, pUser);
			}
			int32_t AddProperty(void* pUser, const char* name, uint8_t type, ModuleNative getter,
				ModuleNative setter) override
			{
				return Vantor3D::AddProperty(m_Context, m_pNamespace, pUser, name, type, getter, setter);
			}
			int32_t NewClass(IReflectedClass** ppOut, const char* name, IReflectedClass* pBase) override
			{
				if (!ppOut || !name)
					return MODULE_E_NULL_POINTER;
				*ppOut = nullptr;
				// The name is refused when a function, property or class of this namespace already
				// uses it.
				if (HoldsName(*m_pNamespace, name))
					return MODULE_E_REFUSED;
				ReflectedClass* pClass = m_pNamespace->NewClass(name, ClassOf(pBase));
				CScripting* pScripting = &m_Context.m_Scripting;
				ReflectedNamespace* pNamespace = m_pNamespace;
				// The undo removes the class only while its namespace can still be reached from
				// the global namespace.
				m_Context.AddUndo([pScripting, pNamespace, pClass] {
					if (Contains(&pScripting->GetGlobal(), pNamespace))
						pNamespace->Remove(pClass);
				});
				return Give(NewReflectedClass(m_Context, pClass), ppOut);
			}
			const char* GetName() override { return m_pNamespace->GetName(); }

		protected:
			void* QueryInterface(const tUUID& id) override { return id == kReflectedNamespaceId ? Self() : nullptr; }

		private:
			CModuleContext& m_Context;
			ReflectedNamespace* m_pNamespace;
		};

		IReflectedNamespace* NewReflectedNamespace(CModuleContext& context, ReflectedNamespace* pNamespace)
		{
			return new CReflectedNamespaceImpl(context, pNamespace);
		}

		// ---- The scripting host and its defines.
		class CDefineHandlersImpl final : public CModuleObject<IDefineHandlers>
		{
		public:
			explicit CDefineHandlersImpl(CModuleContext& context) : m_Context(context) {}

			int32_t DefineSigned(const char* name, int32_t value) override
			{
				// A signed value travels as its bit pattern: -1 becomes 0xFFFFFFFF here, and
				// CModuleContext::Define casts it back to -1.
				return Define(name, false, static_cast<uint32_t>(value));
			}
			int32_t DefineUnsigned(const char* name, uint32_t value) override { return Define(name, true, value); }

		protected:
			void* QueryInterface(const tUUID& id) override { return id == kDefineHandlersId ? Self() : nullptr; }

		private:
			int32_t Define(const char* name, bool isUnsigned, uint32_t value)
			{
				if (!name)
					return MODULE_E_NULL_POINTER;
				m_Context.Define(name, isUnsigned, value);
				return MODULE_OK;
			}

			CModuleContext& m_Context;
		};

		class CScriptingImpl final : public CModuleObject<IScripting>
		{
		public:
			explicit CScriptingImpl(CModuleContext& context) : m_Context(context) {}

			int32_t GetGlobal(IReflectedNamespace** ppOut) override
			{
				if (!ppOut)
					return MODULE_E_NULL_POINTER;
				return Give(NewReflectedNamespace(m_Context, &m_Context.m_Scripting.GetGlobal()), ppOut);
			}
			int32_t CollectGarbage() override
			{
				m_Context.m_Scripting.CollectGarbage();
				return MODULE_OK;
			}
			int32_t GetDefineHandlers(IDefineHandlers** ppOut) override
			{
				if (!ppOut)
					return MODULE_E_NULL_POINTER;
				*ppOut = nullptr;
				// When there is no define host, the answer is MODULE_E_FAILED and the output stays
				// null.
				if (!m_Context.m_Scripting.GetDefines())
					return MODULE_E_FAILED;
				return Give<IDefineHandlers>(new CDefineHandlersImpl(m_Context), ppOut);
			}

		protected:
			void* QueryInterface(const tUUID& id) override { return id == kScriptingId ? Self() : nullptr; }

		private:
			CModuleContext& m_Context;
		};

		// ---- The module's link to the server.
		class CModuleInterfaceImpl final : public CModuleObject<IModuleInterface>
		{
		public:
			explicit CModuleInterfaceImpl(CModuleContext& context) : m_Context(context) {}

			int32_t GetAPIVersion(uint32_t* pMajor, uint32_t* pMinor) override
			{
				if (!pMajor || !pMinor)
					return MODULE_E_NULL_POINTER;
				*pMajor = kAPIVersionMajor;
				*pMinor = kAPIVersionMinor;
				return MODULE_OK;
			}
			int32_t CreateInstance(const tUUID* pId, void** ppOut) override
			{
				if (!pId || !ppOut)
					return MODULE_E_NULL_POINTER;
				*ppOut = nullptr;
				const tUUID& id = *pId;
				// Only the argument factory and a new base object can be created. Any other
				// identifier leaves the output null and gives MODULE_E_UNKNOWN_INTERFACE.
				if (id == kArgumentFactoryId)
					*ppOut = static_cast<IArgumentFactory*>(new CArgumentFactoryImpl(m_Context));
				else if (id == kBaseObjectId)
				{
					// pObject adopts the new object and the view adds a count. pObject then gives
					// its count back at the end of the scope, which leaves the module's view as
					// the only owner, so releasing the view frees the object.
					Strong<CBaseObject> pObject = Strong<CBaseObject>::Adopt(new CBaseObject());
					*ppOut = NewBaseObject(m_Context, pObject);
				}
				return *ppOut ? MODULE_OK : MODULE_E_UNKNOWN_INTERFACE;
			}
			int32_t GetScripting(IScripting** ppOut) override
			{
				if (!ppOut)
					return MODULE_E_NULL_POINTER;
				// Each call gives a new scripting object with its own count.
				return Give<IScripting>(new CScriptingImpl(m_Context), ppOut);
			}
			int32_t GetNamespace(IReflectedNamespace** ppOut) override
			{
				if (!ppOut)
					return MODULE_E_NULL_POINTER;
				*ppOut = nullptr;
				// Before SetInternalName there is no namespace, so the call fails and the error
				// text reads "Module not registered".
				if (!m_Context.m_pNamespace)
				{
					SetErrorText("Module not registered");
					return MODULE_E_FAILED;
				}
				return Give(NewReflectedNamespace(m_Context, m_Context.m_pNamespace), ppOut);
			}
			int32_t SetInternalName(const char* name) override
			{
				if (!name)
					return MODULE_E_NULL_POINTER;
				// The internal name can be set only once. It creates the module's namespace inside
				// the modules namespace.
				if (m_Context.m_pNamespace)
				{
					SetErrorText("Module already registered");
					return MODULE_E_FAILED;
				}
				m_Context.m_pNamespace = m_Context.m_Scripting.GetModuleNamespace()->AddNamespace(name);
				return MODULE_OK;
			}
			int32_t Log(uint32_t level, const char* text) override
			{
				// The level is checked before the text, so a bad level with a null text gives
				// MODULE_E_OUT_OF_RANGE.
				if (level > LOGTYPE_CRITICAL)
					return MODULE_E_OUT_OF_RANGE;
				if (!text)
					return MODULE_E_NULL_POINTER;
				// The module's text is logged as it is: it is never a format.
				if (Context* pContext = GetContext())
					pContext->LogText(static_cast<eLogType>(level), text);
				return MODULE_OK;
			}
			int32_t SetError(const char* text) override
			{
				if (!text)
					return MODULE_E_NULL_POINTER;
				SetErrorText(text);
				// During registration, an error also marks the registration as failed; after it,
				// only the text is set.
				if (m_Context.m_bRegistering)
					m_Context.m_bFailed = true;
				return MODULE_OK;
			}
			const char* GetError() override
			{
				// The text is copied into this object, so the pointer stays valid until the next
				// GetError on this interface or until the interface is released.
				m_ErrorCopy = GetErrorText();
				return m_ErrorCopy.c_str();
			}

		protected:
			void* QueryInterface(const tUUID& id) override { return id == kModuleInterfaceId ? Self() : nullptr; }

		private:
			CModuleContext& m_Context;
			std::string m_ErrorCopy;
		};
	}

	tModuleNative* CModuleContext::AddNative(ModuleNative callback, ModuleNative setter, void* pUser)
	{
		// Each record is held through its own unique_ptr, so its address stays fixed while the
		// vector grows. That is needed because the pointers are handed out as handler user data.
		m_Natives.push_back(std::make_unique<tModuleNative>(tModuleNative{this, callback, setter, pUser}));
		return m_Natives.back().get();
	}

	void CModuleContext::AddUndo(std::function<void()> undo)
	{
		// Outside registration no undo is recorded, so later changes are permanent.
		if (m_bRegistering)
			m_Undo.push_back(std::move(undo));
	}

	void CModuleContext::Define(const char* name, bool isUnsigned, uint32_t value)
	{
		// During registration, defines are queued. Afterwards they are applied at once, and they
		// are dropped when there is no define host.
		if (m_bRegistering)
			m_PendingDefines.push_back({name, isUnsigned, value});
		else if (CDefineHandlers* pDefines = m_Scripting.GetDefines())
		{
			if (isUnsigned)
				pDefines->Define(name, value);
			else
				pDefines->Define(name, static_cast<int32_t>(value));
		}
	}

	void CModuleContext::EndRegistration(bool keep)
	{
		// The flag is cleared first, so that the replay through Define at the end applies the
		// queued defines instead of queuing them again.
		m_bRegistering = false;
		if (!keep)
		{
			// The undos run newest first, so a function added to a new class is taken out before
			// the class itself is removed.
			for (auto it = m_Undo.rbegin(); it != m_Undo.rend(); ++it)
				(*it)();
			m_PendingDefines.clear();
		}
		m_Undo.clear();
		// When the registration is kept, the queued defines reach the define host in the order
		// they were made. When it is not kept, the queue was already emptied above.
		for (const CDefineHandlers::IntDefine& define : m_PendingDefines)
			Define(define.name.c_str(), define.isUnsigned, define.value);
		m_PendingDefines.clear();
	}

	IModuleInterface* CreateModuleInterface(CModuleContext& context)
	{
		// The caller owns the one count the new interface starts with.
		return new CModuleInterfaceImpl(context);
	}
}
