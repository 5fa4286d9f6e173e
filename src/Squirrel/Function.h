#pragma once

#include "Collector.h"
#include "Opcodes.h"
#include "SharedState.h"
#include "Value.h"
#include "Vector.h"
#include "WeakRef.h"

namespace Squirrel
{
	class CClass;

	struct SLocalVarInfo
	{
		CValue name;
		uint32_t startPc;
		uint32_t endPc;
		uint32_t reg;
	};

	struct SOuterVarInfo
	{
		CValue name;
		// Where the enclosing function finds it: its register, or its own outer of that index.
		bool bFromLocal;
		uint32_t index;
	};

	struct SLineInfo
	{
		uint32_t pc;
		int32_t line;
	};

	// A compiled function: its code, literals, nested functions and debug information.
	class CFunctionProto : public CCollectable
	{
	public:
		static constexpr SQObjectType kType = OT_FUNCPROTO;

		explicit CFunctionProto(CSharedState* pShared);
		SQObjectType Type() const override { return kType; }

		int LineOf(const SInstruction* pInstruction) const;

		void Traverse(CCollector& collector) override;
		void Clear() override;
		void Destroy() override { m_pShared->Delete(this); }

		CVector<SInstruction> m_code;
		CVector<CValue> m_literals;
		CVector<CValue> m_functions;
		CVector<SLocalVarInfo> m_locals;
		CVector<SOuterVarInfo> m_outers;
		CVector<SLineInfo> m_lines;
		CValue m_name;
		CValue m_source;
		// Parameters with 'this' counted; the last m_nDefaults of them have default values.
		int m_nParameters = 1;
		int m_nDefaults = 0;
		bool m_bVarargs = false;
		bool m_bGenerator = false;
		// Compiled with debug information: the debug hook hears of each line it runs.
		bool m_bLineEvents = false;
		int m_nStackSize = 1;
	};

	// A captured local: open while its frame lives (it points at the register), closed with
	// a value of its own afterwards.
	class COuter : public CCollectable
	{
	public:
		static constexpr SQObjectType kType = OT_OUTER;

		explicit COuter(CSharedState* pShared, CValue* pSlot) : CCollectable(pShared), m_pValue(pSlot) {}
		SQObjectType Type() const override { return kType; }

		void Close()
		{
			m_closed = *m_pValue;
			m_pValue = &m_closed;
		}

		void Traverse(CCollector& collector) override { collector.Visit(m_closed); }
		void Clear() override { m_closed.SetNull(); }
		void Destroy() override { m_pShared->Delete(this); }

		CValue* m_pValue;
		CValue m_closed;
		COuter* m_pNextOpen = nullptr;
	};

	// A script function bound to its outer variables, default values, root table and, when
	// bound, its environment.
	class CClosure : public CCollectable
	{
	public:
		static constexpr SQObjectType kType = OT_CLOSURE;

		static Ref<CClosure> Create(CSharedState* pShared, CFunctionProto* pProto);
		CClosure(CSharedState* pShared, CFunctionProto* pProto);
		~CClosure() override;
		SQObjectType Type() const override { return kType; }

		Ref<CClosure> Clone() const;

		CFunctionProto* Proto() const { return m_pProto; }
		COuter*& Outer(size_t i) { return m_ppOuters[i]; }
		CValue& Default(size_t i) { return m_pDefaults[i]; }

		void Traverse(CCollector& collector) override;
		void Clear() override;
		void Destroy() override;

		Ref<CWeakRef> m_env;
		Ref<CWeakRef> m_root;
		// The class whose base 'base' names in this method.
		Ref<CClass> m_base;

	private:
		static size_t SizeFor(const CFunctionProto* pProto);

		CFunctionProto* m_pProto;
		COuter** m_ppOuters;
		CValue* m_pDefaults;
	};

	// A function of the host, with free variables, an optional parameter check and a name.
	class CNativeClosure : public CCollectable
	{
	public:
		static constexpr SQObjectType kType = OT_NATIVECLOSURE;

		static Ref<CNativeClosure> Create(CSharedState* pShared, SQFUNCTION function, size_t outers);
		CNativeClosure(CSharedState* pShared, SQFUNCTION function);
		SQObjectType Type() const override { return kType; }

		Ref<CNativeClosure> Clone() const;

		void Traverse(CCollector& collector) override;
		void Clear() override;
		void Destroy() override { m_pShared->Delete(this); }

		SQFUNCTION m_function;
		CVector<CValue> m_outers;
		// 0: any count; > 0: exactly; < 0: at least the absolute value ('this' counted).
		SQInteger m_nParamsCheck = 0;
		// Raw type bits accepted per parameter; 0 accepts anything.
		CVector<uint32_t> m_typeChecks;
		CValue m_name;
		Ref<CWeakRef> m_env;
	};
}
