#pragma once

#include "String.h"
#include "Value.h"

namespace Squirrel
{
	// A hash table of slots with open addressing and linear probing; an optional delegate
	// table answers the keys it lacks.
	class CTable : public CCollectable
	{
	public:
		static constexpr SQObjectType kType = OT_TABLE;

		explicit CTable(CSharedState* pShared) : CCollectable(pShared) {}
		~CTable() override;
		SQObjectType Type() const override { return kType; }
		static Ref<CTable> Create(CSharedState* pShared, size_t capacity = 0);

		// The slot's value, or null when the key is not in this table (no delegation).
		CValue* Find(const SQObject& key) const;
		CValue* FindString(CString* pKey) const
		{
			if (!m_uiCapacity)
				return nullptr;
			size_t mask = m_uiCapacity - 1;
			for (size_t i = pKey->Hash() & mask;; i = (i + 1) & mask)
			{
				Node& node = m_pNodes[i];
				if (node.key.type == OT_STRING)
				{
					CString* pNodeKey = node.key.String();
					if (pNodeKey == pKey || (!pKey->IsShort() && pKey->Equals(pNodeKey)))
						return &node.value;
				}
				else if (node.key.type == OT_NULL && node.key.value.nInteger == 0)
					return nullptr;
			}
		}
		// Sets an existing slot; false when the key is missing.
		bool Set(const SQObject& key, const SQObject& value)
		{
			CValue* pValue = Find(key);
			if (!pValue)
				return false;
			*pValue = value;
			return true;
		}
		// Creates the slot or overwrites it. The key must not be null.
		void NewSlot(const SQObject& key, const SQObject& value);
		// Removes the slot; false when it was missing.
		bool Remove(const SQObject& key, CValue* pOldValue = nullptr);

		// Iteration by slot position: the position after the slot found, or -1 past the end.
		SQInteger Next(SQInteger position, CValue& key, CValue& value) const;
		size_t Count() const { return m_uiCount; }
		void ClearSlots();
		Ref<CTable> Clone() const;

		CTable* Delegate() const { return m_pDelegate; }
		void SetDelegate(CTable* pDelegate);

		void Traverse(CCollector& collector) override;
		void Clear() override;
		void Destroy() override;

	private:
		struct Node
		{
			CValue key;
			CValue value;
		};

		static bool IsEmpty(const Node& node) { return node.key.type == OT_NULL && node.key.value.nInteger == 0; }
		static bool IsTombstone(const Node& node) { return node.key.type == OT_NULL && node.key.value.nInteger != 0; }
		Node* FindNode(const SQObject& key, SQHash hash) const;
		void Resize(size_t capacity);
		void FreeNodes();

		Node* m_pNodes = nullptr;
		size_t m_uiCapacity = 0;
		size_t m_uiCount = 0;
		// Live slots plus tombstones: what decides when to rehash.
		size_t m_uiUsed = 0;
		CTable* m_pDelegate = nullptr;
	};
}
