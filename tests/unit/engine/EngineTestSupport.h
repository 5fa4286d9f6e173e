#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/Argument.h"
#include "Engine/Context.h"
#include "Engine/VantorStream.h"

namespace EngineTest
{
	using Bytes = std::vector<uint8_t>;

	// "01 80 ff" -> {0x01, 0x80, 0xFF}; blanks are ignored.
	inline Bytes Hex(std::string_view text)
	{
		Bytes bytes;
		std::string digits;
		for (char c : text)
		{
			if (c == ' ')
				continue;
			digits += c;
			if (digits.size() == 2)
			{
				bytes.push_back(static_cast<uint8_t>(strtoul(digits.c_str(), nullptr, 16)));
				digits.clear();
			}
		}
		return bytes;
	}

	inline Bytes Concat(Bytes a, const Bytes& b)
	{
		a.insert(a.end(), b.begin(), b.end());
		return a;
	}

	inline Bytes Repeat(const Bytes& piece, size_t count)
	{
		Bytes bytes;
		for (size_t i = 0; i < count; ++i)
			bytes.insert(bytes.end(), piece.begin(), piece.end());
		return bytes;
	}

	inline Bytes StreamBytes(Vantor3D::CUnlimitedStream& stream)
	{
		return Bytes(stream.GetData(), stream.GetData() + stream.GetLength());
	}

	// The payload encoding of a value; failing writes give an empty result and a test failure.
	inline Bytes Encode(const Vantor3D::CArgument& value)
	{
		Vantor3D::CUnlimitedStream stream;
		bool written = value.Write(&stream);
		EXPECT_TRUE(written) << value.GetTypeName();
		return written ? StreamBytes(stream) : Bytes();
	}

	template<class T, class... Args>
	Vantor3D::Strong<Vantor3D::CArgument> MakeArgument(Args&&... args)
	{
		return Vantor3D::Strong<Vantor3D::CArgument>::Adopt(new T(std::forward<Args>(args)...));
	}

	// Makes this process's context current with its file log in memory, so tests can read
	// what was logged; the console copy goes to standard output as usual.
	class CCapturedLog
	{
	public:
		CCapturedLog() : m_Context("")
		{
			m_Context.MakeCurrent();
			m_Context.GetFileLog().Open(m_pLog);
		}

		std::string GetText() const
		{
			Bytes bytes = StreamBytes(*m_pLog.Get());
			return std::string(bytes.begin(), bytes.end());
		}
		bool Contains(std::string_view text) const { return GetText().find(text) != std::string::npos; }
		Vantor3D::Context& GetContext() { return m_Context; }

	private:
		Vantor3D::Strong<Vantor3D::CUnlimitedStream> m_pLog =
			Vantor3D::Strong<Vantor3D::CUnlimitedStream>::Adopt(new Vantor3D::CUnlimitedStream());
		Vantor3D::Context m_Context;
	};

	// Turns assertion reports on for the scope of a test.
	class CAssertionsOn
	{
	public:
		CAssertionsOn() : m_bWas(Vantor3D::g_bAssertionsEnabled) { Vantor3D::g_bAssertionsEnabled = true; }
		~CAssertionsOn() { Vantor3D::g_bAssertionsEnabled = m_bWas; }

	private:
		bool m_bWas;
	};

	// A counted object that reports its destruction.
	class CTestObject : public Vantor3D::CBaseObject
	{
	public:
		explicit CTestObject(int* pDestroyed = nullptr) : m_pDestroyed(pDestroyed) {}
		~CTestObject() override
		{
			if (m_pDestroyed)
				++*m_pDestroyed;
		}

	private:
		int* m_pDestroyed;
	};

	// A replicated element as far as argument values see one.
	class CTestNetObject : public Vantor3D::CNetObjectBase
	{
	public:
		explicit CTestNetObject(int32_t networkId) : m_iNetworkId(networkId) {}
		int32_t GetNetworkId() const override { return m_iNetworkId; }

		int32_t m_iNetworkId;
	};

	// A script function that is never called here.
	class CTestFunction : public Vantor3D::CFunction
	{
	public:
		bool Call(const Vantor3D::CArgumentArray&, Vantor3D::CReturnValue*) override { return false; }
	};

	// A resolver over a fixed table; it records every id it was asked about.
	class CTestResolver : public Vantor3D::INetObjectResolver
	{
	public:
		void Add(Vantor3D::CNetObjectBase* pObject) { m_Objects[pObject->GetNetworkId()] = pObject; }

		Vantor3D::CNetObjectBase* FindNetObject(int32_t networkId) override
		{
			m_Asked.push_back(networkId);
			auto entry = m_Objects.find(networkId);
			return entry != m_Objects.end() ? entry->second.Get() : nullptr;
		}

		std::vector<int32_t> m_Asked;

	private:
		std::unordered_map<int32_t, Vantor3D::Strong<Vantor3D::CNetObjectBase>> m_Objects;
	};
}
