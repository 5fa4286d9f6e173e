// Built-in methods of tables and arrays.

#include <vector>

#include "Array.h"
#include "BaseLib.h"

namespace Squirrel
{
	namespace
	{
		CTable* SelfTable(HSQUIRRELVM v)
		{
			// Argument 1 is the receiver. These helpers read it without checking its type.
			return Argument(v, 1).Table();
		}

		CArray* SelfArray(HSQUIRRELVM v)
		{
			return Argument(v, 1).Array();
		}

		SQInteger ReturnSelf(HSQUIRRELVM v)
		{
			// Returning the receiver lets calls chain, as in a.append(1).append(2).
			return Return(v, CValue(Argument(v, 1)));
		}

		SQInteger ContainerLength(HSQUIRRELVM v)
		{
			CValue& self = Argument(v, 1);
			// Any receiver that is not a table is read as an array.
			size_t size = self.type == OT_TABLE ? self.Table()->Count() : self.Array()->Size();
			return Return(v, CValue::Integer(SQInteger(size)));
		}

		SQInteger ValueWeakRef(HSQUIRRELVM v)
		{
			return Return(v, WeakRefOf(Argument(v, 1)));
		}

		SQInteger ValueToString(HSQUIRRELVM v)
		{
			return Return(v, v->ToString(CValue(Argument(v, 1))));
		}

		// ---- tables --------------------------------------------------------------------------

		SQInteger TableRawGet(HSQUIRRELVM v)
		{
			CValue self = Argument(v, 1), key = Argument(v, 2), result;
			if (!v->Get(self, key, result, true))
				v->RaiseIndexMissing(key);
			return Return(v, result);
		}

		SQInteger TableRawSet(HSQUIRRELVM v)
		{
			CValue self = Argument(v, 1), key = Argument(v, 2), value = Argument(v, 3);
			v->NewSlot(self, key, value, false, true);
			return Return(v, self);
		}

		SQInteger TableRawDelete(HSQUIRRELVM v)
		{
			// old starts null and holds the removed value when Remove fills it.
			CValue old;
			SelfTable(v)->Remove(Argument(v, 2), &old);
			return Return(v, old);
		}

		SQInteger RawIn(HSQUIRRELVM v)
		{
			CValue self = Argument(v, 1), key = Argument(v, 2);
			return Return(v, CValue::Bool(v->Exists(self, key)));
		}

		SQInteger TableClear(HSQUIRRELVM v)
		{
			SelfTable(v)->ClearSlots();
			return ReturnSelf(v);
		}

		SQInteger TableSetDelegate(HSQUIRRELVM v)
		{
			CTable* pTable = SelfTable(v);
			CValue& delegate = Argument(v, 2);
			CTable* pDelegate = delegate.IsNull() ? nullptr : delegate.Table();
			// Walks the proposed delegate chain; finding the table itself would make a loop. For
			// example, a.setdelegate(b) fails when b's delegate is a. A null argument clears the
			// delegate.
			for (CTable* p = pDelegate; p; p = p->Delegate())
			{
				if (p == pTable)
					v->RaiseFormatted("delegate cycle detected");
			}
			pTable->SetDelegate(pDelegate);
			return ReturnSelf(v);
		}

		SQInteger TableGetDelegate(HSQUIRRELVM v)
		{
			return Return(v, CValue(SelfTable(v)->Delegate()));
		}

		SQInteger TableFilter(HSQUIRRELVM v)
		{
			CValue self = Argument(v, 1), function = Argument(v, 2);
			CTable* pTable = self.Table();
			// Ref keeps the new table alive while callbacks run.
			Ref<CTable> pResult(CTable::Create(v->Shared()));
			CValue key, value;
			// Next starts at 0 and returns the following position, or a negative value at the end.
			for (SQInteger position = 0; (position = pTable->Next(position, key, value)) >= 0;)
			{
				// The callback gets (key, value) with the table as this, and a truthy result keeps
				// the pair.
				if (!IsFalse(CallFunction(v, function, self, {key, value})))
					pResult->NewSlot(key, value);
			}
			return Return(v, CValue(pResult));
		}

		SQInteger TableKeysOrValues(HSQUIRRELVM v, bool bKeys)
		{
			CTable* pTable = SelfTable(v);
			Ref<CArray> pResult(CArray::Create(v->Shared(), 0));
			pResult->Values().Reserve(pTable->Count());
			CValue key, value;
			for (SQInteger position = 0; (position = pTable->Next(position, key, value)) >= 0;)
				pResult->Values().Push(bKeys ? key : value);
			return Return(v, CValue(pResult));
		}

		SQInteger TableKeys(HSQUIRRELVM v)
		{
			return TableKeysOrValues(v, true);
		}

		SQInteger TableValues(HSQUIRRELVM v)
		{
			return TableKeysOrValues(v, false);
		}

		// ---- arrays --------------------------------------------------------------------------

		SQInteger ArrayAppend(HSQUIRRELVM v)
		{
			SelfArray(v)->Values().Push(Argument(v, 2));
			return ReturnSelf(v);
		}

		SQInteger ArrayExtend(HSQUIRRELVM v)
		{
			CValue other = Argument(v, 2);
			CVector<CValue>& values = SelfArray(v)->Values();
			CArray* pOther = other.Array();
			// count is read and capacity reserved before copying, so a.extend(a) copies the
			// original items exactly once.
			size_t count = pOther->Size();
			values.Reserve(values.Size() + count);
			for (size_t i = 0; i < count; ++i)
				values.Push((*pOther)[i]);
			return ReturnSelf(v);
		}

		SQInteger ArrayPop(HSQUIRRELVM v)
		{
			CVector<CValue>& values = SelfArray(v)->Values();
			if (values.Empty())
				v->RaiseFormatted("empty array");
			// The value is moved out before Pop destroys the slot.
			CValue last = std::move(values.Back());
			values.Pop();
			return Return(v, last);
		}

		SQInteger ArrayTop(HSQUIRRELVM v)
		{
			CVector<CValue>& values = SelfArray(v)->Values();
			if (values.Empty())
				v->RaiseFormatted("top() on a empty array");
			return Return(v, CValue(values.Back()));
		}

		SQInteger ArrayInsert(HSQUIRRELVM v)
		{
			CVector<CValue>& values = SelfArray(v)->Values();
			SQInteger index = IntegerArgument(v, 2);
			// index may equal the size, which inserts at the end. For example, size 3 accepts 0
			// through 3.
			if (index < 0 || size_t(index) > values.Size())
				v->RaiseFormatted("index out of range");
			values.Insert(size_t(index), Argument(v, 3));
			return ReturnSelf(v);
		}

		SQInteger ArrayRemove(HSQUIRRELVM v)
		{
			CVector<CValue>& values = SelfArray(v)->Values();
			SQInteger index = IntegerArgument(v, 2);
			// Removal needs an existing element, so index must be below the size.
			if (index < 0 || size_t(index) >= values.Size())
				v->RaiseFormatted("idx out of range");
			CValue removed = std::move(values[size_t(index)]);
			values.Erase(size_t(index));
			return Return(v, removed);
		}

		SQInteger ArrayResize(HSQUIRRELVM v)
		{
			size_t size = CheckedArraySize(v, IntegerArgument(v, 2));
			CVector<CValue>& values = SelfArray(v)->Values();
			// A third argument fills any new elements; otherwise Resize's own default is used.
			if (ArgumentCount(v) > 2)
				values.Resize(size, Argument(v, 3));
			else
				values.Resize(size);
			return ReturnSelf(v);
		}

		// Orders by the compare function, or by <=> when there is none. A merge sort on a copy:
		// a comparator that is inconsistent or that changes the array cannot take it out of bounds.
		SQInteger ArraySort(HSQUIRRELVM v)
		{
			CValue self = Argument(v, 1);
			CValue compare;
			if (ArgumentCount(v) > 1)
				compare = Argument(v, 2);
			// The comparator is called with the root table as this.
			CValue root = v->m_root;
			auto less = [&](const CValue& a, const CValue& b) {
				if (compare.IsNull())
					return v->Compare(a, b) < 0;
				CValue r = CallFunction(v, compare, root, {a, b});
				// A negative number means a sorts before b. Any non-numeric result raises an
				// error.
				if (r.type == OT_INTEGER)
					return r.Integer() < 0;
				if (r.type == OT_FLOAT)
					return r.Float() < 0;
				v->RaiseFormatted("numeric value expected as return value of the compare function");
			};
			CVector<CValue>& values = self.Array()->Values();
			std::vector<CValue> items(values.begin(), values.end());
			std::vector<CValue> scratch(items.size());
			// Bottom-up passes of width 1, 2, 4 and so on. For example, 5 items merge
			// (0,1)(2,3)(4), then (0..1,2..3)(4), then (0..3,4).
			for (size_t width = 1; width < items.size(); width *= 2)
			{
				for (size_t left = 0; left < items.size(); left += 2 * width)
				{
					size_t middle = std::min(left + width, items.size());
					size_t right = std::min(left + 2 * width, items.size());
					size_t i = left, j = middle, k = left;
					while (i < middle && j < right)
						scratch[k++] = less(items[j], items[i]) ? items[j++] : items[i++];
					while (i < middle)
						scratch[k++] = items[i++];
					while (j < right)
						scratch[k++] = items[j++];
				}
				// Each pass writes every index of scratch, so after the swap items holds the
				// merged runs.
				items.swap(scratch);
			}
			// The sorted copy replaces whatever the array holds now, including changes made by the
			// comparator.
			values.Clear();
			values.Reserve(items.size());
			for (CValue& item : items)
				values.Push(item);
			return ReturnSelf(v);
		}

		SQInteger ArrayReverse(HSQUIRRELVM v)
		{
			CVector<CValue>& values = SelfArray(v)->Values();
			// Stops when the indices meet, so an odd length leaves the middle item in place.
			for (size_t i = 0, j = values.Size(); i + 1 < j; ++i, --j)
				values[i].Swap(values[j - 1]);
			return ReturnSelf(v);
		}

		SQInteger ArraySlice(HSQUIRRELVM v)
		{
			CArray* pArray = SelfArray(v);
			SQInteger start, end;
			// SliceRange sets start and end against the array size, and the loop copies [start,
			// end).
			SliceRange(v, SQInteger(pArray->Size()), start, end);
			Ref<CArray> pResult(CArray::Create(v->Shared(), 0));
			pResult->Values().Reserve(size_t(end - start));
			for (SQInteger i = start; i < end; ++i)
				pResult->Values().Push((*pArray)[size_t(i)]);
			return Return(v, CValue(pResult));
		}

		SQInteger ArrayClear(HSQUIRRELVM v)
		{
			SelfArray(v)->Values().Clear();
			return ReturnSelf(v);
		}

		// Calls function with the item, and its index and the array when it takes them.
		CValue CallWithItem(HSQUIRRELVM v, const CValue& function, const CValue& self, size_t index)
		{
			CArray* pArray = self.Array();
			// Rechecked on every call, because a callback may have shrunk the array.
			if (index >= pArray->Size())
				v->RaiseFormatted("array changed while iterating");
			CValue item = (*pArray)[index];
			CValue root = v->m_root;
			int parameters = ParameterCount(function);
			// Three or more parameters receive item, index and array; exactly two receive item and
			// index; otherwise the item only.
			if (parameters >= 3)
				return CallFunction(v, function, root, {item, CValue::Integer(SQInteger(index)), self});
			if (parameters == 2)
				return CallFunction(v, function, root, {item, CValue::Integer(SQInteger(index))});
			return CallFunction(v, function, root, {item});
		}

		SQInteger ArrayMap(HSQUIRRELVM v)
		{
			CValue self = Argument(v, 1), function = Argument(v, 2);
			// The size is fixed up front: growth during map is ignored, and shrinking raises in
			// CallWithItem.
			size_t size = self.Array()->Size();
			Ref<CArray> pResult(CArray::Create(v->Shared(), 0));
			pResult->Values().Reserve(size);
			for (size_t i = 0; i < size; ++i)
				pResult->Values().Push(CallWithItem(v, function, self, i));
			return Return(v, CValue(pResult));
		}

		SQInteger ArrayApply(HSQUIRRELVM v)
		{
			CValue self = Argument(v, 1), function = Argument(v, 2);
			for (size_t i = 0; i < self.Array()->Size(); ++i)
			{
				CValue result = CallWithItem(v, function, self, i);
				// The size is read again, so the write is skipped when the callback shrank the
				// array past i.
				if (i < self.Array()->Size())
					(*self.Array())[i] = result;
			}
			return Return(v, self);
		}

		SQInteger ArrayReduce(HSQUIRRELVM v)
		{
			CValue self = Argument(v, 1), function = Argument(v, 2);
			CArray* pArray = self.Array();
			size_t i = 0;
			CValue accumulator;
			// Without an initial value the first item seeds the accumulator and the loop starts at
			// 1. For example, [1,2,3].reduce(f) calls f(1,2), then f(that,3). An empty array with
			// no initial value returns null.
			if (ArgumentCount(v) > 2)
				accumulator = Argument(v, 3);
			else if (pArray->Size() > 0)
				accumulator = (*pArray)[i++];
			CValue root = v->m_root;
			for (; i < pArray->Size(); ++i)
			{
				CValue item = (*pArray)[i];
				accumulator = CallFunction(v, function, root, {accumulator, item});
			}
			return Return(v, accumulator);
		}

		SQInteger ArrayFilter(HSQUIRRELVM v)
		{
			CValue self = Argument(v, 1), function = Argument(v, 2);
			CArray* pArray = self.Array();
			Ref<CArray> pResult(CArray::Create(v->Shared(), 0));
			CValue root = v->m_root;
			for (size_t i = 0; i < pArray->Size(); ++i)
			{
				CValue item = (*pArray)[i];
				// The callback gets (index, item), unlike map's item-first order.
				if (!IsFalse(CallFunction(v, function, root, {CValue::Integer(SQInteger(i)), item})))
					pResult->Values().Push(item);
			}
			return Return(v, CValue(pResult));
		}

		SQInteger ArrayFind(HSQUIRRELVM v)
		{
			CArray* pArray = SelfArray(v);
			CValue& what = Argument(v, 2);
			for (size_t i = 0; i < pArray->Size(); ++i)
			{
				// Returns the index of the first equal item, or null when none matches.
				if (ValuesEqual((*pArray)[i], what))
					return Return(v, CValue::Integer(SQInteger(i)));
			}
			return Return(v, CValue());
		}
	}

	void RegisterContainerDelegates(CSharedState* pShared)
	{
		// Each entry gives the name, the function, a parameter count and a type string. len,
		// weakref and tostring are shared with the array table, and push is an alias of append.
		RegisterFunctions(pShared, pShared->m_defaultDelegates[DD_TABLE].Table(),
			{
				{"len", ContainerLength, 1, "t"},
				{"rawget", TableRawGet, 2, "t"},
				{"rawset", TableRawSet, 3, "t"},
				{"rawdelete", TableRawDelete, 2, "t"},
				{"rawin", RawIn, 2, "t"},
				{"weakref", ValueWeakRef, 1, nullptr},
				{"tostring", ValueToString, 1, "."},
				{"clear", TableClear, 1, "t"},
				{"setdelegate", TableSetDelegate, 2, "tt|o"},
				{"getdelegate", TableGetDelegate, 1, "t"},
				{"filter", TableFilter, 2, "tc"},
				{"keys", TableKeys, 1, "t"},
				{"values", TableValues, 1, "t"},
			});
		RegisterFunctions(pShared, pShared->m_defaultDelegates[DD_ARRAY].Table(),
			{
				{"len", ContainerLength, 1, "a"},
				{"append", ArrayAppend, 2, "a"},
				{"push", ArrayAppend, 2, "a"},
				{"extend", ArrayExtend, 2, "aa"},
				{"pop", ArrayPop, 1, "a"},
				{"top", ArrayTop, 1, "a"},
				{"insert", ArrayInsert, 3, "an"},
				{"remove", ArrayRemove, 2, "an"},
				{"resize", ArrayResize, -2, "an"},
				{"sort", ArraySort, -1, "ac"},
				{"reverse", ArrayReverse, 1, "a"},
				{"slice", ArraySlice, -2, "ann"},
				{"weakref", ValueWeakRef, 1, nullptr},
				{"tostring", ValueToString, 1, "."},
				{"clear", ArrayClear, 1, "a"},
				{"map", ArrayMap, 2, "ac"},
				{"apply", ArrayApply, 2, "ac"},
				{"reduce", ArrayReduce, -2, "ac"},
				{"filter", ArrayFilter, 2, "ac"},
				{"find", ArrayFind, 2, "a."},
			});
	}
}
