/*
 * Implements CTable's slots with open addressing: a key's hash picks a start node, and probing
 * moves one node at a time, wrapping with a power-of-two mask. A node whose key is null is free.
 * Its integer is 0 if the node was never used and nonzero for a tombstone left by Remove, which
 * lookups step over and inserts may reuse. m_uiUsed counts live nodes plus tombstones and triggers
 * Resize at three quarters, and Resize rehashes only live nodes. The delegate is reference-counted
 * by SetDelegate and released by the destructor and by Clear.
 */
#include "Table.h"

#include "Collector.h"
#include "SharedState.h"

namespace Squirrel
{
	namespace
	{
		// Grows past three quarters full (tombstones count) so probes stay short.
		bool TooFull(size_t used, size_t capacity)
		{
			// Example: a capacity of 8 is too full once used reaches 6, since 6 * 4 >= 8 * 3.
			return used * 4 >= capacity * 3;
		}

		size_t CapacityFor(size_t count)
		{
			size_t capacity = 4;
			// Example: count 5 checks 6 used nodes; capacity 4 and 8 are both too full, so the
			// result is 16.
			while (TooFull(count + 1, capacity))
				capacity *= 2;
			return capacity;
		}

		bool KeysEqual(const SQObject& a, const SQObject& b)
		{
			if (a.type != b.type)
				return false;
			if (a.type == OT_STRING)
				return static_cast<CString*>(RefOf(a))->Equals(static_cast<CString*>(RefOf(b)));
			// Keys that are not strings match when their types match and the integer member of
			// their values is equal.
			return a.value.nInteger == b.value.nInteger;
		}
	}

	CTable::~CTable()
	{
		FreeNodes();
		if (m_pDelegate)
			ReleaseObject(m_pDelegate);
	}

	Ref<CTable> CTable::Create(CSharedState* pShared, size_t capacity)
	{
		// The object first, its slots after: a failing slot allocation frees the empty table.
		Ref<CTable> pTable(pShared->New<CTable>());
		if (capacity)
			pTable->Resize(CapacityFor(capacity));
		return pTable;
	}

	void CTable::FreeNodes()
	{
		if (!m_pNodes)
			return;
		for (size_t i = 0; i < m_uiCapacity; ++i)
			m_pNodes[i].~Node();
		m_pShared->Memory().Free(m_pNodes, m_uiCapacity * sizeof(Node));
		m_pNodes = nullptr;
		m_uiCapacity = 0;
		m_uiCount = 0;
		m_uiUsed = 0;
	}

	CTable::Node* CTable::FindNode(const SQObject& key, SQHash hash) const
	{
		if (!m_uiCapacity)
			return nullptr;
		size_t mask = m_uiCapacity - 1;
		// The loop ends because used nodes stay under three quarters of the capacity, so an empty
		// node always exists.
		for (size_t i = hash & mask;; i = (i + 1) & mask)
		{
			Node& node = m_pNodes[i];
			if (node.key.type == OT_NULL)
			{
				if (node.key.value.nInteger == 0)
					return nullptr;
				continue;
			}
			if (KeysEqual(node.key, key))
				return &node;
		}
	}

	CValue* CTable::Find(const SQObject& key) const
	{
		if (key.type == OT_STRING)
			return FindString(static_cast<CString*>(RefOf(key)));
		Node* pNode = FindNode(key, HashValue(key));
		return pNode ? &pNode->value : nullptr;
	}

	void CTable::NewSlot(const SQObject& key, const SQObject& value)
	{
		SQHash hash = HashValue(key);
		if (Node* pNode = FindNode(key, hash))
		{
			pNode->value = value;
			return;
		}
		if (TooFull(m_uiUsed + 1, m_uiCapacity))
		{
			// The key and value may live in a slot that the rehash moves.
			CValue keyCopy(key), valueCopy(value);
			// The size comes from the live count, so the rehash also drops every tombstone.
			Resize(CapacityFor(m_uiCount + 1));
			NewSlot(keyCopy, valueCopy);
			return;
		}
		size_t mask = m_uiCapacity - 1;
		for (size_t i = hash & mask;; i = (i + 1) & mask)
		{
			Node& node = m_pNodes[i];
			if (node.key.type == OT_NULL)
			{
				// Reusing a tombstone leaves m_uiUsed unchanged; only a node that was never used
				// raises it.
				if (IsEmpty(node))
					++m_uiUsed;
				node.key = key;
				node.value = value;
				++m_uiCount;
				return;
			}
		}
	}

	bool CTable::Remove(const SQObject& key, CValue* pOldValue)
	{
		Node* pNode = FindNode(key, HashValue(key));
		if (!pNode)
			return false;
		// The old key and value are moved into locals, so they are released on return, after the
		// node already reads as a tombstone.
		CValue oldKey(std::move(pNode->key));
		CValue oldValue(std::move(pNode->value));
		pNode->key.value.nInteger = 1; // tombstone
		--m_uiCount;
		if (pOldValue)
			*pOldValue = std::move(oldValue);
		return true;
	}

	void CTable::Resize(size_t capacity)
	{
		Node* pOld = m_pNodes;
		size_t oldCapacity = m_uiCapacity;
		Node* pNodes = static_cast<Node*>(m_pShared->Memory().Allocate(capacity * sizeof(Node)));
		for (size_t i = 0; i < capacity; ++i)
			new (pNodes + i) Node();
		m_pNodes = pNodes;
		m_uiCapacity = capacity;
		m_uiCount = 0;
		m_uiUsed = 0;
		size_t mask = capacity - 1;
		for (size_t i = 0; i < oldCapacity; ++i)
		{
			Node& old = pOld[i];
			if (old.key.type == OT_NULL)
				continue;
			for (size_t j = HashValue(old.key) & mask;; j = (j + 1) & mask)
			{
				if (IsEmpty(pNodes[j]))
				{
					// Moved bit for bit: counts stay as they were.
					memcpy(static_cast<void*>(&pNodes[j]), &old, sizeof(Node));
					// The old node is cleared so its bits are not owned twice; the old array is
					// then freed without running destructors.
					old.key.type = OT_NULL;
					old.key.value.nInteger = 0;
					old.value.type = OT_NULL;
					break;
				}
			}
			++m_uiCount;
			++m_uiUsed;
		}
		if (pOld)
			m_pShared->Memory().Free(pOld, oldCapacity * sizeof(Node));
	}

	SQInteger CTable::Next(SQInteger position, CValue& key, CValue& value) const
	{
		// Example: with live nodes at 2 and 5, Next(0) returns node 2 and 3, Next(3) returns node
		// 5 and 6, and Next(6) returns -1.
		for (size_t i = size_t(position); i < m_uiCapacity; ++i)
		{
			const Node& node = m_pNodes[i];
			if (node.key.type != OT_NULL)
			{
				key = node.key;
				value = node.value;
				return SQInteger(i + 1);
			}
		}
		return -1;
	}

	void CTable::ClearSlots()
	{
		// Released after the table is empty: a released value may look at this table.
		Node* pOld = m_pNodes;
		size_t oldCapacity = m_uiCapacity;
		m_pNodes = nullptr;
		m_uiCapacity = 0;
		m_uiCount = 0;
		m_uiUsed = 0;
		if (pOld)
		{
			for (size_t i = 0; i < oldCapacity; ++i)
				pOld[i].~Node();
			m_pShared->Memory().Free(pOld, oldCapacity * sizeof(Node));
		}
	}

	Ref<CTable> CTable::Clone() const
	{
		// Only live nodes are copied, so the clone has no tombstones; the delegate is shared, not
		// copied.
		Ref<CTable> pClone(Create(m_pShared, m_uiCount));
		for (size_t i = 0; i < m_uiCapacity; ++i)
		{
			const Node& node = m_pNodes[i];
			if (node.key.type != OT_NULL)
				pClone->NewSlot(node.key, node.value);
		}
		pClone->SetDelegate(m_pDelegate);
		return pClone;
	}

	void CTable::SetDelegate(CTable* pDelegate)
	{
		// The new delegate gets its reference before the old one is released, so setting the same
		// delegate again cannot free it.
		if (pDelegate)
			AddRefObject(pDelegate);
		CTable* pOld = m_pDelegate;
		m_pDelegate = pDelegate;
		if (pOld)
			ReleaseObject(pOld);
	}

	void CTable::Traverse(CCollector& collector)
	{
		for (size_t i = 0; i < m_uiCapacity; ++i)
		{
			collector.Visit(m_pNodes[i].key);
			collector.Visit(m_pNodes[i].value);
		}
		collector.Visit(m_pDelegate);
	}

	void CTable::Clear()
	{
		ClearSlots();
		SetDelegate(nullptr);
	}

	void CTable::Destroy()
	{
		m_pShared->Delete(this);
	}
}
