// The stream format, all numbers little-endian:
//   u16 SQ_BYTECODE_TAG, u8 format version, u8 sizeof(SQChar), u8 sizeof(SQInteger),
//   u8 sizeof(SQFloat), then the main function.
// A function: source and name (values), u32 parameters, u32 defaults, u8 flags, u32 stack
// size, then counted lists (u32 count first) of literals (values), instructions (u8 op, a, b,
// c, i32 d), outer variables (name, u8 from a local, u32 index), locals (name, u32 first pc,
// u32 end pc, u32 register), lines (u32 pc, i32 line) and nested functions.
// A value: u8 type, then nothing for null, i64 for an integer, u32 bits for a float, u8 for a
// bool, u32 length and the bytes for a string.

#include "Bytecode.h"

#include <algorithm>
#include <cstring>

#include "Compiler.h"

namespace Squirrel
{
	namespace
	{
		// This byte follows the tag, and Header rejects any other value, so any change to the
		// layout must change it.
		constexpr uint8_t kFormatVersion = 1;
		// This is one level above the compiler's nesting limit, so anything the compiler produces
		// reads back, while a crafted stream cannot recurse without bound.
		constexpr int kMaximumDepth = CCompiler::kMaximumNesting + 1;
		// Larger stack sizes are refused on read; every register operand is checked against the
		// stack size, so this bounds them as well.
		constexpr int kMaximumStackSize = 256;

		// Each serialized value starts with one of these tags, and the reader fails on any other.
		enum EValueTag : uint8_t
		{
			kTagNull,
			kTagInteger,
			kTagFloat,
			kTagBool,
			kTagString
		};

		// The flags are packed into one byte of the function header, and the reader rejects any
		// byte above 7, the sum of all three.
		enum EFunctionFlags : uint8_t
		{
			kFlagVarargs = 1,
			kFlagGenerator = 2,
			kFlagLineEvents = 4
		};

		// Every write and read error leaves through this exception, unwinding out of the recursion
		// of Function at any depth.
		[[noreturn]] void Fail(const std::string& message)
		{
			throw SBytecodeError{message};
		}

		class CWriter
		{
		public:
			CWriter(SQWRITEFUNC write, SQUserPointer pWriter) : m_write(write), m_pWriter(pWriter) {}

			void Bytes(const void* pData, size_t size)
			{
				// A short write counts as failure; an empty write skips the callback entirely.
				if (size > 0 && m_write(m_pWriter, const_cast<void*>(pData), SQInteger(size)) != SQInteger(size))
					Fail("io error");
			}

			void U8(uint8_t value) { Bytes(&value, 1); }

			// Bytes go out least significant first, so 0x01020304 is written as 04 03 02 01
			// whatever the host's byte order.
			void U32(uint32_t value)
			{
				uint8_t bytes[4];
				for (int i = 0; i < 4; ++i)
					bytes[i] = uint8_t(value >> (8 * i));
				Bytes(bytes, 4);
			}

			// The low half is written first, which keeps 64-bit values little-endian like U32.
			void U64(uint64_t value)
			{
				U32(uint32_t(value));
				U32(uint32_t(value >> 32));
			}

			// Every list and string length is a u32; a larger count fails rather than wrapping to
			// a smaller one.
			void Count(size_t count)
			{
				if (count > UINT32_MAX)
					Fail("function too large to serialize");
				U32(uint32_t(count));
			}

			// Only null, integer, float, bool and string literals can be stored; any other type
			// fails with its type name.
			void Value(const CValue& value)
			{
				switch (value.type)
				{
					case OT_NULL: U8(kTagNull); break;
					case OT_INTEGER:
						U8(kTagInteger);
						U64(uint64_t(value.Integer()));
						break;
					case OT_FLOAT:
					{
						U8(kTagFloat);
						SQFloat f = value.Float();
						uint32_t bits;
						memcpy(&bits, &f, sizeof bits);
						U32(bits);
						break;
					}
					case OT_BOOL:
						U8(kTagBool);
						U8(value.BoolValue() ? 1 : 0);
						break;
					case OT_STRING:
						U8(kTagString);
						Count(value.String()->Length());
						Bytes(value.String()->Chars(), value.String()->Length());
						break;
					default: Fail(std::string("cannot serialize a ") + TypeName(value.type));
				}
			}

			// The fields are written in exactly the order CReader::Function reads them, so
			// changing one side without the other breaks every stream. Nested functions come last,
			// each written recursively as a complete record.
			void Function(const CFunctionProto* pProto)
			{
				Value(pProto->m_source);
				Value(pProto->m_name);
				U32(uint32_t(pProto->m_nParameters));
				U32(uint32_t(pProto->m_nDefaults));
				U8(uint8_t((pProto->m_bVarargs ? kFlagVarargs : 0) | (pProto->m_bGenerator ? kFlagGenerator : 0) |
					(pProto->m_bLineEvents ? kFlagLineEvents : 0)));
				U32(uint32_t(pProto->m_nStackSize));
				Count(pProto->m_literals.Size());
				for (const CValue& literal : pProto->m_literals)
					Value(literal);
				Count(pProto->m_code.Size());
				for (const SInstruction& instruction : pProto->m_code)
				{
					// Each instruction takes eight bytes: the four one-byte fields, then d as four
					// little-endian bytes.
					uint8_t operands[4] = {instruction.op, instruction.a, instruction.b, instruction.c};
					Bytes(operands, 4);
					U32(uint32_t(instruction.d));
				}
				Count(pProto->m_outers.Size());
				for (const SOuterVarInfo& outer : pProto->m_outers)
				{
					Value(outer.name);
					U8(outer.bFromLocal ? 1 : 0);
					U32(outer.index);
				}
				Count(pProto->m_locals.Size());
				for (const SLocalVarInfo& local : pProto->m_locals)
				{
					Value(local.name);
					U32(local.startPc);
					U32(local.endPc);
					U32(local.reg);
				}
				Count(pProto->m_lines.Size());
				for (const SLineInfo& line : pProto->m_lines)
				{
					U32(line.pc);
					U32(uint32_t(line.line));
				}
				Count(pProto->m_functions.Size());
				for (const CValue& function : pProto->m_functions)
					Function(function.As<CFunctionProto>());
			}

		private:
			SQWRITEFUNC m_write;
			SQUserPointer m_pWriter;
		};

		// How an instruction uses each of its operands.
		enum EOperand : uint8_t
		{
			kUnused,
			kRegister,         // a register of the frame
			kRegisterPair,     // a register and the one after it
			kRegisterTriple,   // a register and the two after it
			kOptionalRegister, // a register, or kNoRegister
			kReturned,         // a register when operand b is set
			kLiteral,          // an index into the literals
			kStringLiteral,    // an index into the literals naming a string
			kJump,             // an offset to an instruction of the function
			kOuter,            // an index into the outer variables
			kNullCount,        // how many registers from operand a
			kArguments,        // how many registers after operand b, 'this' at least
			kComparison,       // one of OP_EQ .. OP_GE
			kSizeHint,         // a size no larger than the code
			kMemberFlags,      // kMemberHasAttributes | register, kMemberIsStatic
			kFunction,         // an index into the nested functions
			kAny
		};

		struct SOperands
		{
			EOperand a, b, c, d;
		};

		// CheckCode uses this to learn what each operand of an opcode must be. Any opcode without
		// its own case falls to the default three-register form, so a new opcode with other
		// operands needs a case here, or its operands are checked as three registers.
		constexpr SOperands OperandsOf(int op)
		{
			switch (op)
			{
				case OP_LOAD: return {kRegister, kUnused, kUnused, kLiteral};
				case OP_LOADINT:
				case OP_LOADFLOAT: return {kRegister, kUnused, kUnused, kAny};
				case OP_LOADBOOL: return {kRegister, kAny, kUnused, kUnused};
				case OP_LOADNULLS: return {kRegister, kNullCount, kUnused, kUnused};
				case OP_LOADROOT:
				case OP_GETBASE: return {kRegister, kUnused, kUnused, kUnused};
				case OP_MOVE: return {kRegister, kRegister, kUnused, kUnused};
				case OP_GETOUTER: return {kRegister, kOuter, kUnused, kUnused};
				case OP_SETOUTER: return {kOuter, kRegister, kUnused, kUnused};
				case OP_NEWTABLE:
				case OP_NEWARRAY: return {kRegister, kUnused, kUnused, kSizeHint};
				case OP_APPEND: return {kRegister, kRegister, kUnused, kUnused};
				case OP_NEWSLOT: return {kRegister, kRegister, kRegister, kUnused};
				case OP_NEWSLOTK: return {kRegister, kUnused, kRegister, kLiteral};
				case OP_NEWMEMBER: return {kRegister, kRegister, kRegister, kMemberFlags};
				case OP_CLASS: return {kRegister, kOptionalRegister, kOptionalRegister, kUnused};
				case OP_CLOSURE: return {kRegister, kAny, kOptionalRegister, kFunction};
				case OP_GET:
				case OP_SET:
				case OP_DELETE: return {kRegister, kRegister, kRegister, kUnused};
				case OP_GETK: return {kRegister, kRegister, kUnused, kStringLiteral};
				case OP_SETK: return {kRegister, kUnused, kRegister, kStringLiteral};
				case OP_GETENV:
				case OP_SETENV:
				case OP_NEWSLOTENV:
				case OP_GETROOT:
				case OP_SETROOT:
				case OP_NEWSLOTROOT: return {kRegister, kUnused, kUnused, kStringLiteral};
				case OP_PREPCALL: return {kRegisterPair, kRegister, kRegister, kUnused};
				case OP_PREPCALLK: return {kRegisterPair, kRegister, kUnused, kStringLiteral};
				case OP_PREPCALLENV: return {kRegisterPair, kUnused, kUnused, kStringLiteral};
				case OP_CALL: return {kRegister, kRegister, kArguments, kAny};
				case OP_TAILCALL: return {kUnused, kRegister, kArguments, kUnused};
				case OP_RETURN:
				case OP_YIELD: return {kReturned, kAny, kUnused, kUnused};
				case OP_RESUME: return {kRegister, kRegister, kUnused, kUnused};
				case OP_ADDK:
				case OP_SUBK:
				case OP_MULK:
				case OP_DIVK:
				case OP_MODK: return {kRegister, kRegister, kUnused, kLiteral};
				case OP_INC: return {kRegister, kRegister, kAny, kUnused};
				case OP_NEG:
				case OP_NOT:
				case OP_BNOT:
				case OP_TYPEOF:
				case OP_CLONE: return {kRegister, kRegister, kUnused, kUnused};
				case OP_JMP: return {kUnused, kUnused, kUnused, kJump};
				case OP_JZ:
				case OP_JNZ:
				case OP_PUSHTRAP: return {kRegister, kUnused, kUnused, kJump};
				case OP_JCMP: return {kComparison, kRegister, kRegister, kJump};
				case OP_JCMPK: return {kComparison, kRegister, kLiteral, kJump};
				case OP_FOREACH: return {kRegisterTriple, kRegisterPair, kUnused, kJump};
				case OP_POPTRAP: return {kUnused, kUnused, kUnused, kUnused};
				case OP_THROW:
				case OP_CLOSE: return {kRegister, kUnused, kUnused, kUnused};
				default:
					// The arithmetic, bitwise and comparison operators: R[a] = R[b] op R[c].
					return {kRegister, kRegister, kRegister, kUnused};
			}
		}

		class CReader
		{
		public:
			CReader(CSharedState* pShared, SQREADFUNC read, SQUserPointer pReader)
				: m_pShared(pShared), m_read(read), m_pReader(pReader)
			{
			}

			// A short read means the stream ended early, and it is an error, so partial data never
			// becomes a value.
			void Bytes(void* pData, size_t size)
			{
				if (size > 0 && m_read(m_pReader, pData, SQInteger(size)) != SQInteger(size))
					Fail("io error, unexpected end of the bytecode");
			}

			uint8_t U8()
			{
				uint8_t value;
				Bytes(&value, 1);
				return value;
			}

			// This reassembles the writer's little-endian order, so the bytes 04 03 02 01 give
			// 0x01020304.
			uint32_t U32()
			{
				uint8_t bytes[4];
				Bytes(bytes, 4);
				return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
			}

			uint64_t U64()
			{
				uint64_t low = U32();
				return low | uint64_t(U32()) << 32;
			}

			CValue Value()
			{
				switch (U8())
				{
					case kTagNull: return CValue();
					case kTagInteger: return CValue::Integer(SQInteger(U64()));
					case kTagFloat:
					{
						uint32_t bits = U32();
						SQFloat f;
						memcpy(&f, &bits, sizeof f);
						return CValue::Float(f);
					}
					case kTagBool: return CValue::Bool(U8() != 0);
					case kTagString:
					{
						// Read in pieces: a length the stream cannot back claims no memory.
						uint32_t length = U32();
						std::string text;
						char buffer[4096];
						// A claimed length of 10000 is read as 4096, 4096 and 1808 bytes, so
						// memory grows only as data actually arrives.
						while (text.size() < length)
						{
							size_t piece = std::min(sizeof buffer, size_t(length) - text.size());
							Bytes(buffer, piece);
							text.append(buffer, piece);
						}
						return CValue(m_pShared->String(text));
					}
					default: Fail("invalid value in the bytecode");
				}
			}

			// Variable names must be strings; unlike function names, null is not accepted.
			CValue Name()
			{
				CValue name = Value();
				if (name.type != OT_STRING)
					Fail("invalid name in the bytecode");
				return name;
			}

			void Header()
			{
				uint8_t tag[2];
				Bytes(tag, 2);
				// The two tag bytes are combined low byte first, the order WriteBytecode uses.
				if ((tag[0] | tag[1] << 8) != SQ_BYTECODE_TAG)
					Fail("the stream is not bytecode");
				if (U8() != kFormatVersion)
					Fail("unsupported bytecode version");
				// The character and number sizes must match this build exactly; the first mismatch
				// fails and the remaining bytes are not read.
				if (U8() != sizeof(SQChar) || U8() != sizeof(SQInteger) || U8() != sizeof(SQFloat))
					Fail("the bytecode was written for other character or number sizes");
			}

			// The parent's stack size and outer count bound the outer variables of the function.
			Ref<CFunctionProto> Function(int depth, const CFunctionProto* pParent)
			{
				// depth is 0 for the main function and grows by one per nesting level; the check
				// runs before anything is allocated for this level.
				if (depth > kMaximumDepth)
					Fail("functions nested too deep in the bytecode");
				Ref<CFunctionProto> pProto(m_pShared->New<CFunctionProto>());
				pProto->m_source = Value();
				pProto->m_name = Value();
				if (!IsNameOrNull(pProto->m_source) || !IsNameOrNull(pProto->m_name))
					Fail("invalid function name in the bytecode");
				uint32_t parameters = U32(), defaults = U32();
				uint8_t flags = U8();
				uint32_t stackSize = U32();
				bool bVarargs = (flags & kFlagVarargs) != 0;
				// The header needs at least one parameter ('this'), fewer defaults than
				// parameters, and stack room for every parameter plus the varargs slot: 3
				// parameters with varargs need a stack size of at least 4.
				if (parameters < 1 || defaults >= parameters || stackSize > kMaximumStackSize ||
					parameters + (bVarargs ? 1 : 0) > stackSize || flags > 7)
					Fail("invalid function header in the bytecode");
				pProto->m_nParameters = int(parameters);
				pProto->m_nDefaults = int(defaults);
				pProto->m_bVarargs = bVarargs;
				pProto->m_bGenerator = (flags & kFlagGenerator) != 0;
				pProto->m_bLineEvents = (flags & kFlagLineEvents) != 0;
				pProto->m_nStackSize = int(stackSize);

				// Literals are read before the code so that CheckCode can test literal indices.
				// Counts come from the stream, and each item is read before it is pushed, so a
				// false count ends in an io error.
				for (uint32_t n = U32(); n > 0; --n)
					pProto->m_literals.Push(Value());
				for (uint32_t n = U32(); n > 0; --n)
				{
					SInstruction instruction;
					// The fields are read one by one in the written order rather than as a struct,
					// so the in-memory layout of SInstruction does not matter.
					Bytes(&instruction.op, 1);
					Bytes(&instruction.a, 1);
					Bytes(&instruction.b, 1);
					Bytes(&instruction.c, 1);
					instruction.d = int32_t(U32());
					pProto->m_code.Push(instruction);
				}
				for (uint32_t n = U32(); n > 0; --n)
				{
					CValue name = Name();
					bool bFromLocal = U8() != 0;
					uint32_t index = U32();
					// An outer variable refers to the enclosing function: a register of its stack
					// when taken from a local, otherwise one of its own outers. The main function
					// has no parent, so any outer there fails, matching the writer's refusal.
					if (!pParent || index >= (bFromLocal ? uint32_t(pParent->m_nStackSize) : pParent->m_outers.Size()))
						Fail("invalid outer variable in the bytecode");
					pProto->m_outers.Push(SOuterVarInfo{name, bFromLocal, index});
				}
				for (uint32_t n = U32(); n > 0; --n)
				{
					CValue name = Name();
					uint32_t startPc = U32(), endPc = U32(), reg = U32();
					// Only the register is checked; startPc and endPc are stored as read.
					if (reg >= stackSize)
						Fail("invalid local variable in the bytecode");
					pProto->m_locals.Push(SLocalVarInfo{name, startPc, endPc, reg});
				}
				for (uint32_t n = U32(); n > 0; --n)
				{
					uint32_t pc = U32();
					pProto->m_lines.Push(SLineInfo{pc, int32_t(U32())});
				}
				// Children are read, and so fully checked, before the parent's code, because the
				// kFunction check reads each child's default count.
				for (uint32_t n = U32(); n > 0; --n)
					pProto->m_functions.Push(CValue(Function(depth + 1, pProto.Get())));
				CheckCode(pProto.Get());
				return pProto;
			}

		private:
			static bool IsNameOrNull(const CValue& value) { return value.type == OT_STRING || value.type == OT_NULL; }

			static void CheckCode(const CFunctionProto* pProto)
			{
				const size_t size = pProto->m_code.Size();
				// Empty code is refused because the last instruction is inspected next.
				if (size == 0)
					Fail("a function without code in the bytecode");
				int last = pProto->m_code[size - 1].op;
				// The interpreter never runs past the end.
				if (last != OP_RETURN && last != OP_JMP && last != OP_THROW)
					Fail("a function that does not end in the bytecode");
				for (size_t pc = 0; pc < size; ++pc)
				{
					const SInstruction& instruction = pProto->m_code[pc];
					// The opcode is range-checked before OperandsOf is consulted, so the operand
					// table is only used for real opcodes.
					if (instruction.op >= OP_COUNT)
						Fail("invalid instruction in the bytecode");
					SOperands operands = OperandsOf(instruction.op);
					// d is passed widened to 64 bits like the others, so negative jump offsets and
					// out-of-range indices compare correctly.
					bool bValid = Check(pProto, pc, instruction, operands.a, instruction.a) &&
						Check(pProto, pc, instruction, operands.b, instruction.b) &&
						Check(pProto, pc, instruction, operands.c, instruction.c) &&
						Check(pProto, pc, instruction, operands.d, instruction.d);
					if (!bValid)
						Fail("invalid operand in the bytecode");
				}
			}

			static bool Check(const CFunctionProto* pProto, size_t pc, const SInstruction& instruction, EOperand kind,
				int64_t operand)
			{
				// Operands and sums such as a + count are computed in 64 bits, so they cannot
				// overflow before the comparison.
				const int64_t registers = pProto->m_nStackSize;
				const int64_t size = int64_t(pProto->m_code.Size());
				switch (kind)
				{
					case kUnused:
					case kAny: return true;
					case kRegister: return operand < registers;
					// With a stack of 4, a may be at most 2, so that a + 1 = 3 is still a
					// register.
					case kRegisterPair: return operand + 1 < registers;
					case kRegisterTriple: return operand + 2 < registers;
					case kOptionalRegister: return operand == kNoRegister || operand < registers;
					// A return or yield without a value (b is zero) leaves a unchecked.
					case kReturned: return instruction.b == 0 || operand < registers;
					case kLiteral: return operand >= 0 && size_t(operand) < pProto->m_literals.Size();
					case kStringLiteral:
						return operand >= 0 && size_t(operand) < pProto->m_literals.Size() &&
							pProto->m_literals[size_t(operand)].type == OT_STRING;
					case kJump:
					{
						// Only an unconditional jump goes back, as the compiler writes them: the
						// interpreter counts those against the operation limit, so that no loop
						// of loaded code escapes it.
						if (operand < 0 && instruction.op != OP_JMP)
							return false;
						// Offsets are relative to the next instruction: a jump at pc 5 with d = -3
						// lands on pc 3.
						int64_t target = int64_t(pc) + 1 + operand;
						return target >= 0 && target < size;
					}
					case kOuter: return size_t(operand) < pProto->m_outers.Size();
					// With a = 2 and a count of 3, registers 2 to 4 are cleared, which needs a
					// stack of at least 5.
					case kNullCount: return instruction.a + operand <= registers;
					// The count includes 'this', so it must be at least 1. With b = 2 and 3
					// arguments, 2 + 3 = 5 must be below the stack size, so a stack of at least 6
					// is needed.
					case kArguments: return operand >= 1 && instruction.b + operand < registers;
					case kComparison: return operand >= OP_EQ && operand <= OP_GE;
					case kSizeHint: return operand >= 0 && operand <= size;
					case kMemberFlags:
						// Only the two flag bits and a low byte may be set. The low byte names the
						// attributes register when kMemberHasAttributes is set, and it must be
						// zero otherwise.
						return (operand & ~int64_t(kMemberHasAttributes | kMemberIsStatic | 0xFF)) == 0 &&
							(!(operand & kMemberHasAttributes) || (operand & 0xFF) < registers) &&
							((operand & kMemberHasAttributes) || (operand & 0xFF) == 0);
					case kFunction:
					{
						if (operand < 0 || size_t(operand) >= pProto->m_functions.Size())
							return false;
						// The closure takes its default values from the registers at operand b.
						const CFunctionProto* pChild = pProto->m_functions[size_t(operand)].As<CFunctionProto>();
						return instruction.b + pChild->m_nDefaults <= registers;
					}
				}
				// This is reached only for a kind the switch lacks, and it counts as invalid.
				return false;
			}

			CSharedState* m_pShared;
			SQREADFUNC m_read;
			SQUserPointer m_pReader;
		};
	}

	void WriteBytecode(CFunctionProto* pProto, SQWRITEFUNC write, SQUserPointer pWriter)
	{
		// The reader checks outer variables against a parent function, and the root is read with
		// none, so such a closure is refused before any byte is written.
		if (!pProto->m_outers.Empty())
			Fail("cannot serialize a closure with free variables");
		CWriter writer(write, pWriter);
		// These six bytes are exactly what CReader::Header checks, with the tag written low byte
		// first.
		uint8_t header[6] = {uint8_t(SQ_BYTECODE_TAG & 0xFF), uint8_t(SQ_BYTECODE_TAG >> 8), kFormatVersion,
			uint8_t(sizeof(SQChar)), uint8_t(sizeof(SQInteger)), uint8_t(sizeof(SQFloat))};
		writer.Bytes(header, sizeof header);
		writer.Function(pProto);
	}

	Ref<CFunctionProto> ReadBytecode(CSharedState* pShared, SQREADFUNC read, SQUserPointer pReader)
	{
		CReader reader(pShared, read, pReader);
		reader.Header();
		// Depth 0 with no parent means the main function may not have outer variables.
		return reader.Function(0, nullptr);
	}
}
