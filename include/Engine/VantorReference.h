#pragma once

#include <atomic>
#include <cstdint>
#include <unordered_set>
#include <utility>

#include "Engine/Assert.h"

namespace Vantor3D
{
	class ReflectedClass;
	class CArgument;

	// Root of the counted hierarchy.
	class CBase
	{
	public:
		virtual ~CBase() = default;
	};

	// A plain counted value. A new object starts with its creator's reference.
	class CRefCounted : public CBase
	{
	public:
		CRefCounted() = default;
		CRefCounted(const CRefCounted&) = delete;
		CRefCounted& operator=(const CRefCounted&) = delete;

		virtual int64_t GetRefCount() const { return m_iRefCount.load(std::memory_order_acquire); }
		virtual int32_t AddRef() { return m_iRefCount.fetch_add(1, std::memory_order_acq_rel) + 1; }
		virtual int32_t Release();

	protected:
		std::atomic<int32_t> m_iRefCount{1};
	};

	// Anything attached to an object's user or script slots.
	class IUserData
	{
	public:
		virtual ~IUserData() = default;
		// Asked, for the JavaScript attachment, when the owner's last reference goes:
		// true means the attachment takes over the owner's destruction.
		virtual bool Destruct() { return false; }
	};

	// A counted object that scripts can see: attachments per script engine, weak references
	// and the reflected class.
	class CBaseObject : public CRefCounted
	{
	public:
		CBaseObject() = default;
		~CBaseObject() override;

		int32_t Release() override;
		virtual ReflectedClass* GetReflectedClass() const { return m_pReflectedClass; }
		// A new argument value that refers to this object (count 1, owned by the caller).
		virtual CArgument* CreateArgument();

		void SetReflectedClass(ReflectedClass* pClass) { m_pReflectedClass = pClass; }
		bool IsDestroyed() const { return m_bDestroyed; }

		size_t CreateReference(CBaseObject** slot);
		size_t RemoveReference(CBaseObject** slot);
		// Every weak reference to the object reads null from now on, while it still lives.
		void ClearWeakReferences();

		// Destroys the object at once, whatever its count.
		void Obliterate();

		void AddUserData(IUserData* pUserData);
		void AddScriptReference(IUserData* pReference);
		void AddJSScriptReference(IUserData* pReference);
		void AddSqScriptReference(IUserData* pReference);

		IUserData* GetUserData() const { return m_pUser; }
		IUserData* GetScriptReference() const { return m_pScriptReference; }
		IUserData* GetJSScriptReference() const { return m_pJSScriptReference; }
		IUserData* GetSqScriptReference() const { return m_pSqScriptReference; }

		// Detaches a script engine's record without destroying it (the engine owns it then).
		IUserData* TakeScriptReference() { return std::exchange(m_pScriptReference, nullptr); }
		IUserData* TakeJSScriptReference() { return std::exchange(m_pJSScriptReference, nullptr); }
		IUserData* TakeSqScriptReference() { return std::exchange(m_pSqScriptReference, nullptr); }

	private:
		bool m_bDestroyed = false;
		IUserData* m_pUser = nullptr;
		IUserData* m_pScriptReference = nullptr;
		IUserData* m_pJSScriptReference = nullptr;
		IUserData* m_pSqScriptReference = nullptr;
		std::unordered_set<CBaseObject**> m_WeakReferences{1};
		ReflectedClass* m_pReflectedClass = nullptr;
	};

	// Base of the texture resource classes.
	class Identifiable : public CBaseObject
	{
	};

	// An owning counted reference.
	template<class T>
	class Strong
	{
	public:
		Strong() = default;
		Strong(std::nullptr_t) {}
		Strong(T* p) : m_pRef(p)
		{
			if (m_pRef)
				m_pRef->AddRef();
		}
		Strong(const Strong& other) : Strong(other.m_pRef) {}
		template<class U>
		Strong(const Strong<U>& other) : Strong(other.Get())
		{
		}
		Strong(Strong&& other) noexcept : m_pRef(std::exchange(other.m_pRef, nullptr)) {}
		~Strong()
		{
			if (m_pRef)
				m_pRef->Release();
		}

		// Takes over the reference the caller already owns (e.g. from `new`) without adding one.
		static Strong Adopt(T* p)
		{
			Strong result;
			result.m_pRef = p;
			return result;
		}

		Strong& operator=(T* p)
		{
			if (p == m_pRef)
				return *this;
			T* pOld = m_pRef;
			m_pRef = nullptr;
			if (pOld)
				pOld->Release();
			m_pRef = p;
			if (m_pRef)
				m_pRef->AddRef();
			return *this;
		}
		Strong& operator=(const Strong& other) { return *this = other.m_pRef; }
		Strong& operator=(Strong&& other) noexcept
		{
			if (this != &other)
			{
				T* pOld = std::exchange(m_pRef, std::exchange(other.m_pRef, nullptr));
				if (pOld)
					pOld->Release();
			}
			return *this;
		}

		// Hands the owned reference to the caller.
		T* Detach() { return std::exchange(m_pRef, nullptr); }

		T* Get() const { return m_pRef; }
		operator T*() const { return m_pRef; }
		T* operator->() const
		{
			VANTOR_ASSERT(m_pRef);
			return m_pRef;
		}
		explicit operator bool() const { return m_pRef != nullptr; }

	private:
		T* m_pRef = nullptr;
	};

	// An observing reference that reads null once its target is destroyed.
	template<class T>
	class Weak
	{
	public:
		Weak() = default;
		Weak(T* p) { Assign(p); }
		Weak(const Weak& other) { Assign(other.m_pRef); }
		~Weak() { Assign(nullptr); }

		Weak& operator=(T* p)
		{
			Assign(p);
			return *this;
		}
		Weak& operator=(const Weak& other)
		{
			Assign(other.m_pRef);
			return *this;
		}

		T* Get() const { return m_pRef; }
		operator T*() const { return m_pRef; }
		T* operator->() const
		{
			VANTOR_ASSERT(m_pRef);
			return m_pRef;
		}
		explicit operator bool() const { return m_pRef != nullptr; }

	private:
		void Assign(T* p)
		{
			if (p == m_pRef)
				return;
			if (m_pRef)
				static_cast<CBaseObject*>(m_pRef)->RemoveReference(Slot());
			m_pRef = p;
			if (m_pRef)
				static_cast<CBaseObject*>(m_pRef)->CreateReference(Slot());
		}
		// The registry keys on the field's address and only ever stores null through it,
		// so the field's static type does not matter.
		CBaseObject** Slot() { return reinterpret_cast<CBaseObject**>(&m_pRef); }

		T* m_pRef = nullptr;
	};

	// Owns and deletes a plain pointer.
	template<class T>
	class AutoDelete
	{
	public:
		AutoDelete() = default;
		explicit AutoDelete(T* p) : m_p(p) {}
		AutoDelete(const AutoDelete&) = delete;
		AutoDelete& operator=(const AutoDelete&) = delete;
		~AutoDelete() { delete m_p; }

		void Reset(T* p)
		{
			delete m_p;
			m_p = p;
		}
		T* Get() const { return m_p; }
		T* operator->() const { return m_p; }
		explicit operator bool() const { return m_p != nullptr; }

	private:
		T* m_p = nullptr;
	};

	// A counted object holding one value (script maths objects, script streams, ...).
	template<class T>
	class CObjectValue : public CBaseObject
	{
	public:
		CObjectValue() = default;
		template<class... Args>
		explicit CObjectValue(Args&&... args) : m_Value(std::forward<Args>(args)...)
		{
		}

		T m_Value;
	};
}
