"""Reads the built Module.sem as Windows' file properties and loader see it:
its version resource, its security marks and what it imports.

Usage: pe_file_test.py MODULE_SEM VERSION COPYRIGHT
"""
import sys
import unittest

import pefile

DYNAMIC_BASE = 0x0040
NX_COMPAT = 0x0100
RELOCS_STRIPPED = 0x0001


class ModuleSemFile(unittest.TestCase):
    path = version = copyright = None

    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(cls.path)

    def strings(self):
        table = {}
        for info in self.pe.FileInfo[0]:
            for string_table in getattr(info, "StringTable", []):
                table.update({k.decode(): v.decode() for k, v in string_table.entries.items()})
        return table

    def test_version_resource_names_the_release(self):
        dotted = self.version + ".0"
        expected = {
            "FileVersion": dotted,
            "ProductVersion": dotted,
            "ProductName": "Vesk-Reverb",
            "OriginalFilename": "Module.sem",
            "InternalName": "Vesk-Reverb",
            "LegalCopyright": self.copyright,
        }
        strings = self.strings()
        for key, value in expected.items():
            self.assertEqual(strings.get(key), value, key)
        self.assertIn("reverberator", strings.get("FileDescription", ""))

        fixed = self.pe.VS_FIXEDFILEINFO[0]
        major, minor, patch = (int(part) for part in self.version.split("."))
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), ((major << 16) | minor, patch << 16))
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS), ((major << 16) | minor, patch << 16))

    def test_loads_at_any_address_with_data_not_executable(self):
        characteristics = self.pe.OPTIONAL_HEADER.DllCharacteristics
        self.assertTrue(characteristics & DYNAMIC_BASE, hex(characteristics))
        self.assertTrue(characteristics & NX_COMPAT, hex(characteristics))
        self.assertFalse(self.pe.FILE_HEADER.Characteristics & RELOCS_STRIPPED)
        self.assertTrue(getattr(self.pe, "DIRECTORY_ENTRY_BASERELOC", None), "no base relocations")

    def test_imports_only_from_system_libraries(self):
        imported = sorted(entry.dll.decode().lower() for entry in self.pe.DIRECTORY_ENTRY_IMPORT)
        self.assertEqual(imported, ["kernel32.dll", "msvcrt.dll"])

    def test_carries_no_time_stamps(self):
        self.assertEqual(self.pe.FILE_HEADER.TimeDateStamp, 0)
        self.assertEqual(self.pe.DIRECTORY_ENTRY_EXPORT.struct.TimeDateStamp, 0)
        self.assertEqual(self.pe.DIRECTORY_ENTRY_RESOURCE.struct.TimeDateStamp, 0)


if __name__ == "__main__":
    ModuleSemFile.path, ModuleSemFile.version, ModuleSemFile.copyright = sys.argv[1:4]
    unittest.main(argv=sys.argv[:1], verbosity=2)
