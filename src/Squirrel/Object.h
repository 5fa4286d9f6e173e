#pragma once

#include <cstdint>
#include <utility>

#include "Squirrel/SquirrelApi.h"

namespace Squirrel
{
	class CSharedState;
	class CWeakRef;
	class CCollector;

	// Every value the engine allocates: counted references, one weak reference shared by all
	// who ask for one, and the shared state it was allocated from (memory accounting).
	class CRefCounted
	{
	public:
		explicit CRefCounted(CSharedState* pShared) : m_pShared(pShared) {}
		CRefCounted(const CRefCounted&) = delete;
		CRefCounted& operator=(const CRefCounted&) = delete;

		CSharedState* Shared() const { return m_pShared; }
		virtual SQObjectType Type() const = 0;

		// Releases what the object holds and gives its memory back. Runs once the last counted
		// reference is gone; destruction is queued so that long chains free without recursion.
		virtual void Destroy() = 0;

		uint32_t m_uiRefs = 0;
		CWeakRef* m_pWeakRef = nullptr;

	protected:
		virtual ~CRefCounted() = default;

		CSharedState* m_pShared;
	};

	// Objects that can hold references to others and so take part in reference cycles: the
	// cycle collector keeps them in one list and asks each for its references.
	class CCollectable : public CRefCounted
	{
	public:
		explicit CCollectable(CSharedState* pShared);
		~CCollectable() override;

		// Reports each counted reference the object holds to another object.
		virtual void Traverse(CCollector& collector) = 0;
		// Drops every reference the object holds (the collector breaks a garbage cycle).
		virtual void Clear() = 0;

		CCollectable* m_pGcPrev = nullptr;
		CCollectable* m_pGcNext = nullptr;
		int64_t m_iGcRefs = 0;
		bool m_bGcReachable = false;
	};

	void FreeObject(CRefCounted* pObject);

	inline void AddRefObject(CRefCounted* pObject)
	{
		++pObject->m_uiRefs;
	}

	inline void ReleaseObject(CRefCounted* pObject)
	{
		if (--pObject->m_uiRefs == 0)
			FreeObject(pObject);
	}

	inline CRefCounted* RefOf(const SQObject& object)
	{
		return static_cast<CRefCounted*>(object.value.pReference);
	}

	inline bool IsRefCounted(SQObjectType type)
	{
		return (type & SQ_TYPEFLAG_REFCOUNTED) != 0;
	}

	// A counted reference held by engine code.
	template<class T>
	class Ref
	{
	public:
		Ref() = default;
		Ref(T* pObject) : m_pObject(pObject)
		{
			if (m_pObject)
				AddRefObject(m_pObject);
		}
		Ref(const Ref& other) : Ref(other.m_pObject) {}
		Ref(Ref&& other) noexcept : m_pObject(std::exchange(other.m_pObject, nullptr)) {}
		~Ref()
		{
			if (m_pObject)
				ReleaseObject(m_pObject);
		}
		Ref& operator=(const Ref& other)
		{
			Reset(other.m_pObject);
			return *this;
		}
		Ref& operator=(Ref&& other) noexcept
		{
			if (this != &other)
			{
				T* pOld = std::exchange(m_pObject, std::exchange(other.m_pObject, nullptr));
				if (pOld)
					ReleaseObject(pOld);
			}
			return *this;
		}
		void Reset(T* pObject = nullptr)
		{
			if (pObject)
				AddRefObject(pObject);
			T* pOld = std::exchange(m_pObject, pObject);
			if (pOld)
				ReleaseObject(pOld);
		}
		T* Get() const { return m_pObject; }
		T* operator->() const { return m_pObject; }
		explicit operator bool() const { return m_pObject != nullptr; }

	private:
		T* m_pObject = nullptr;
	};
}
