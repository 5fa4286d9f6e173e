#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Engine/BinaryStream.h"
#include "Engine/Function.h"
#include "Engine/Mathematics/Matrix4x4.h"
#include "Engine/Mathematics/Vector.h"
#include "Engine/NetObjectBase.h"
#include "Engine/VantorReference.h"

namespace Vantor3D
{
	class Stream;
	class ReflectedClass;

	// Type codes of argument values; also the code byte in front of every value inside a container.
	enum eArgumentType : uint8_t
	{
		ARGUMENT_NIL = 0,
		ARGUMENT_BOOLEAN = 1,
		ARGUMENT_STRING = 2,
		ARGUMENT_TABLE = 3,
		ARGUMENT_INTEGER = 4,
		ARGUMENT_FLOAT = 5,
		ARGUMENT_NETOBJECT = 6,
		ARGUMENT_OBJECT = 7,
		ARGUMENT_VECTOR2D = 8,
		ARGUMENT_VECTOR3D = 9,
		ARGUMENT_VECTOR4D = 10,
		ARGUMENT_MATRIX4X4 = 11,
		ARGUMENT_UNDEFINED = 12,
		ARGUMENT_LUAREF = 13,
		ARGUMENT_JSVALUE = 14,
		ARGUMENT_LONGINTEGER = 15,
		ARGUMENT_DOUBLE = 16,
		ARGUMENT_ARRAY = 17,
		ARGUMENT_MAP = 18,
		ARGUMENT_FUNCTION = 19,
		ARGUMENT_SQREF = 20,
		ARGUMENT_BYTES = 21,
	};

	constexpr size_t kArgumentTypeCount = 22;

	// Names of the type codes, indexed by code, for messages.
	extern const char* const g_rgpszArgumentTypes[kArgumentTypeCount];

	// The name of a code, with a fixed text for bytes beyond the table.
	const char* GetArgumentTypeName(uint8_t type);

	// An array's element count travels in one byte.
	constexpr size_t kMaximumArrayElements = 255;

	// Arrays and maps nested deeper than this are refused: every level costs a stack frame
	// while decoding, and no real script data nests anywhere near 64 levels.
	constexpr unsigned kMaximumArgumentDepth = 64;

	// What decoding one container (one message's argument list, one data value) may build.
	// The wire bounds neither well: an empty array takes two bytes there and a hundred in
	// memory, so a message of nested empty arrays would grow the server fifty times its size.
	// Script data of a thousand records of a few fields each stays far below both.
	constexpr size_t kMaximumDecodedValues = 65536;
	// The bytes of every string, byte and other scalar payload decoded.
	constexpr size_t kMaximumDecodedBytes = 8 * 1024 * 1024;

	// Counts what one decoding has built so far; decoding fails once either is spent.
	struct tArgumentBudget
	{
		size_t m_uiValues = kMaximumDecodedValues;
		size_t m_uiBytes = kMaximumDecodedBytes;

		bool Spend(size_t values, size_t bytes)
		{
			if (values > m_uiValues || bytes > m_uiBytes)
				return false;
			m_uiValues -= values;
			m_uiBytes -= bytes;
			return true;
		}
	};

	// The one dynamically typed value: natives, scripts, events and the wire all speak it.
	// Nil and undefined are plain CArguments; every other code has its own class.
	class CArgument : public CRefCounted
	{
	public:
		// A new empty value of a code; null for codes that are never made this way (the
		// script-engine references are made by their bindings).
		static Strong<CArgument> Create(uint8_t type);

		uint8_t GetType() const { return m_Type; }
		const char* GetTypeName() const { return GetArgumentTypeName(m_Type); }
		// Integer, float, long integer or double.
		bool IsNumber() const;
		// Object or net object.
		bool IsObject() const;

		// Number conversions: floats truncate toward zero (NaN gives 0, values beyond the
		// target saturate), integers narrow to their low bits. False, output unchanged, for
		// a value that is no number.
		bool ToNumber(int32_t& value) const;
		bool ToNumber(uint32_t& value) const;
		bool ToNumber(int64_t& value) const;
		bool ToNumber(uint64_t& value) const;
		bool ToNumber(float& value) const;
		bool ToNumber(double& value) const;

		// The held object when its reflected class is pClass or derives from it (any object
		// when pClass is null); null otherwise.
		CBaseObject* ToObject(ReflectedClass* pClass) const;

		// Used to turn network ids back into elements while decoding; not owned.
		INetObjectResolver* GetResolver() const { return m_pResolver; }
		void SetResolver(INetObjectResolver* pResolver) { m_pResolver = pResolver; }

		// The payload codec. This base serves nil and undefined, which have no payload;
		// functions keep its GetSize and Write, and so do the script-engine references that
		// the bindings derive from CArgument (nothing of them is written), overriding Read
		// (they cannot be decoded) and Clone.
		// Decodes the payload (the code byte is the container's business).
		virtual bool Read(Stream* pStream);
		// The encoded payload size; false for values that have no encoding.
		virtual bool GetSize(size_t& size) const;
		virtual bool Write(Stream* pStream) const;
		virtual Strong<CArgument> Clone() const;

	protected:
		explicit CArgument(uint8_t type) : m_Type(type) {}

	private:
		friend class CArgumentContainer;

		template<class T>
		bool ConvertNumber(T& value) const;

		// Containers pass down how deeply they are nested, so runaway nesting is refused, and
		// what the decoding may still build.
		virtual bool ReadAtDepth(Stream* pStream, unsigned, tArgumentBudget&) { return Read(pStream); }
		virtual bool WriteAtDepth(Stream* pStream, unsigned) const { return Write(pStream); }
		virtual bool GetSizeAtDepth(size_t& size, unsigned) const { return GetSize(size); }

		INetObjectResolver* m_pResolver = nullptr;
		uint8_t m_Type;
	};

	// A value argument whose payload is the fixed-size encoding of T (Size bytes), read and
	// written by the given binary reader and writer operations.
	template<uint8_t Type, class T, size_t Size, auto ReadValue, auto WriteValue>
	class CArgumentValue : public CArgument
	{
	public:
		static constexpr uint8_t kType = Type;

		CArgumentValue() : CArgument(Type), m_Value() {}
		explicit CArgumentValue(const T& value) : CArgument(Type), m_Value(value) {}

		bool Read(Stream* pStream) override { return (CBinaryReader(pStream).*ReadValue)(m_Value); }
		bool GetSize(size_t& size) const override
		{
			size = Size;
			return true;
		}
		bool Write(Stream* pStream) const override { return (CBinaryWriter(pStream).*WriteValue)(m_Value); }
		Strong<CArgument> Clone() const override { return Strong<CArgument>::Adopt(new CArgumentValue(m_Value)); }

		T m_Value;
	};

	using CArgumentBoolean =
		CArgumentValue<ARGUMENT_BOOLEAN, bool, 1, &CBinaryReader::ReadBoolean, &CBinaryWriter::WriteBoolean>;
	using CArgumentInteger =
		CArgumentValue<ARGUMENT_INTEGER, int32_t, 4, &CBinaryReader::ReadInt32, &CBinaryWriter::WriteInt32>;
	using CArgumentFloat =
		CArgumentValue<ARGUMENT_FLOAT, float, 4, &CBinaryReader::ReadSingle, &CBinaryWriter::WriteSingle>;
	using CArgumentLongInteger =
		CArgumentValue<ARGUMENT_LONGINTEGER, int64_t, 8, &CBinaryReader::ReadInt64, &CBinaryWriter::WriteInt64>;
	using CArgumentDouble =
		CArgumentValue<ARGUMENT_DOUBLE, double, 8, &CBinaryReader::ReadDouble, &CBinaryWriter::WriteDouble>;
	using CArgumentVector2D =
		CArgumentValue<ARGUMENT_VECTOR2D, CVector2D, 8, &CBinaryReader::ReadVector2D, &CBinaryWriter::WriteVector2D>;
	using CArgumentVector3D =
		CArgumentValue<ARGUMENT_VECTOR3D, CVector3D, 12, &CBinaryReader::ReadVector3D, &CBinaryWriter::WriteVector3D>;
	// Sixteen floats, row after row.
	using CArgumentMatrix4x4 =
		CArgumentValue<ARGUMENT_MATRIX4X4, CMatrix4x4, 64, &CBinaryReader::ReadMatrix4x4, &CBinaryWriter::WriteMatrix4x4>;

	// A byte string (it may contain NULs; the copy is NUL-terminated); a compact string on the wire.
	class CArgumentString : public CArgument
	{
	public:
		CArgumentString() : CArgument(ARGUMENT_STRING) {}
		// A null text gives the empty string.
		CArgumentString(const char* text, size_t length);
		explicit CArgumentString(std::string text) : CArgument(ARGUMENT_STRING), m_Value(std::move(text)) {}

		const char* GetString() const { return m_Value.c_str(); }
		size_t GetLength() const { return m_Value.size(); }

		bool Read(Stream* pStream) override;
		bool GetSize(size_t& size) const override;
		bool Write(Stream* pStream) const override;
		Strong<CArgument> Clone() const override;

		std::string m_Value;
	};

	// Raw bytes; a compact string on the wire (length, then the bytes).
	class CArgumentBytes : public CArgument
	{
	public:
		CArgumentBytes() : CArgument(ARGUMENT_BYTES) {}
		// Copies the bytes; null data gives the empty value.
		CArgumentBytes(const uint8_t* data, size_t size);

		const uint8_t* GetData() const { return m_Value.data(); }
		size_t GetLength() const { return m_Value.size(); }

		bool Read(Stream* pStream) override;
		bool GetSize(size_t& size) const override;
		bool Write(Stream* pStream) const override;
		Strong<CArgument> Clone() const override;

		std::vector<uint8_t> m_Value;
	};

	// A reference to an object; it has no encoding. Clones share the object.
	class CArgumentObject : public CArgument
	{
	public:
		explicit CArgumentObject(CBaseObject* pObject = nullptr) : CArgumentObject(ARGUMENT_OBJECT, pObject) {}

		CBaseObject* GetObject() const { return m_pObject; }

		bool Read(Stream* pStream) override;
		bool GetSize(size_t& size) const override;
		bool Write(Stream* pStream) const override;
		Strong<CArgument> Clone() const override;

	protected:
		CArgumentObject(uint8_t type, CBaseObject* pObject) : CArgument(type), m_pObject(pObject) {}

		Strong<CBaseObject> m_pObject;
	};

	// A replicated element and its network id; the id travels as a signed 32-bit integer and
	// is resolved back to the element through the value's resolver.
	class CArgumentNetObject : public CArgumentObject
	{
	public:
		// Holds no object and the invalid id.
		CArgumentNetObject() : CArgumentNetObject(nullptr, kInvalidNetworkId) {}
		explicit CArgumentNetObject(CNetObjectBase* pObject);

		CNetObjectBase* GetNetObject() const { return static_cast<CNetObjectBase*>(m_pObject.Get()); }
		// The element's current id, or the stored id when no element is held.
		int32_t GetNetworkId() const;

		bool Read(Stream* pStream) override;
		bool GetSize(size_t& size) const override;
		bool Write(Stream* pStream) const override;
		Strong<CArgument> Clone() const override;

	private:
		CArgumentNetObject(CNetObjectBase* pObject, int32_t networkId);

		int32_t m_iNetworkId;
	};

	// A script function; nothing of it travels (no payload), it decodes as an empty function value.
	class CArgumentFunction : public CArgument
	{
	public:
		explicit CArgumentFunction(CFunction* pFunction = nullptr) : CArgument(ARGUMENT_FUNCTION), m_pFunction(pFunction) {}

		CFunction* GetFunction() const { return m_pFunction; }

		bool Read(Stream* pStream) override;
		Strong<CArgument> Clone() const override;

	private:
		Strong<CFunction> m_pFunction;
	};

	// Arrays and maps: their payloads nest, so they encode and decode their elements one
	// level deeper than themselves and refuse to go beyond kMaximumArgumentDepth.
	class CArgumentContainer : public CArgument
	{
	public:
		bool GetSize(size_t& size) const final { return GetSizeAtDepth(size, 0); }
		bool Write(Stream* pStream) const final { return WriteAtDepth(pStream, 0); }
		bool Read(Stream* pStream) final
		{
			tArgumentBudget budget;
			return ReadAtDepth(pStream, 0, budget);
		}

	protected:
		using CArgument::CArgument;

		// Reads one element, spending a value of the budget on it and, unless it is a container
		// whose elements spend for themselves, the bytes of its payload.
		static bool ReadElement(CArgument* pElement, Stream* pStream, unsigned depth, tArgumentBudget& budget);
		static bool WriteElement(const CArgument* pElement, Stream* pStream, unsigned depth)
		{
			return pElement->WriteAtDepth(pStream, depth);
		}
		static bool GetElementSize(const CArgument* pElement, size_t& size, unsigned depth)
		{
			return pElement->GetSizeAtDepth(size, depth);
		}
	};

	// An ordered list of values, one counted reference per element. On the wire: a count
	// byte, then per element its code byte and payload. More than kMaximumArrayElements
	// elements, which the count byte cannot carry, are refused when encoding.
	class CArgumentArray : public CArgumentContainer
	{
	public:
		explicit CArgumentArray(size_t capacity = 0);

		void AddNull();
		void AddUndefined();
		void AddBoolean(bool value);
		void AddNumber(int32_t value);
		void AddNumber(int64_t value);
		void AddNumber(float value);
		void AddNumber(double value);
		void AddString(const char* text);
		void AddString(const char* text, size_t length);
		void AddBytes(const uint8_t* data, size_t size);
		void AddVector2D(const CVector2D& value);
		void AddVector3D(const CVector3D& value);
		// Null gives nil; an object gives its own argument value (elements give net objects).
		void AddObject(CBaseObject* pObject);
		// Appends a clone; undefined when there is nothing to clone.
		void Add(const CArgument* pValue);
		// Appends the value itself; undefined for null.
		void Append(Strong<CArgument> pValue);

		// Releases every element.
		void Clear();
		// Appends every element to pTo and leaves this array empty; no count changes hands.
		void Move(CArgumentArray* pTo);

		size_t GetCount() const { return m_Elements.size(); }
		// The element (no count taken), or null beyond the end.
		CArgument* Get(size_t index) const { return index < m_Elements.size() ? m_Elements[index].Get() : nullptr; }

		// A deep copy with the same resolver.
		Strong<CArgumentArray> CloneArray() const;

		Strong<CArgument> Clone() const override;

	private:
		bool ReadAtDepth(Stream* pStream, unsigned depth, tArgumentBudget& budget) override;
		bool WriteAtDepth(Stream* pStream, unsigned depth) const override;
		bool GetSizeAtDepth(size_t& size, unsigned depth) const override;

		template<class T, class V>
		void AddValue(const V& value);

		std::vector<Strong<CArgument>> m_Elements;
	};

	// Values by byte-string key, one counted reference per value. On the wire: the entry
	// count as a 7-bit integer, then per entry its code byte, key and payload.
	class CArgumentMap : public CArgumentContainer
	{
	public:
		struct tKeyHash
		{
			using is_transparent = void;
			size_t operator()(std::string_view key) const { return std::hash<std::string_view>()(key); }
		};
		using Entries = std::unordered_map<std::string, Strong<CArgument>, tKeyHash, std::equal_to<>>;

		explicit CArgumentMap(size_t bucketCount = 1);

		// The stored value (no count taken), or null.
		CArgument* Get(std::string_view key) const;
		// Maps the key to the value, releasing what it held; a null value is refused.
		void Set(std::string_view key, Strong<CArgument> pValue);
		// Releases and removes; false when the key was absent.
		bool Remove(std::string_view key);
		void Clear();
		// Makes room for count entries without rehashing.
		void Reserve(size_t count) { m_Entries.reserve(count); }

		size_t GetCount() const { return m_Entries.size(); }
		Entries::const_iterator begin() const { return m_Entries.begin(); }
		Entries::const_iterator end() const { return m_Entries.end(); }

		// A deep copy with the same resolver.
		Strong<CArgumentMap> CloneMap() const;

		Strong<CArgument> Clone() const override;

	private:
		bool ReadAtDepth(Stream* pStream, unsigned depth, tArgumentBudget& budget) override;
		bool WriteAtDepth(Stream* pStream, unsigned depth) const override;
		bool GetSizeAtDepth(size_t& size, unsigned depth) const override;

		Entries m_Entries;
	};
}
