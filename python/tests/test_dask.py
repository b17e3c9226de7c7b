"""klreport.dask on a distributed.LocalCluster with worker processes: every
row of an archive, with its file and serial, and the files that stopped."""

from __future__ import annotations

import os
import shutil
import tempfile
import unittest

import klreport
import support

try:
    import distributed

    import klreport.dask as kdask
except ImportError:
    distributed = None


@unittest.skipIf(distributed is None, "dask is not installed (Debian: python3-dask python3-distributed)")
class OnALocalCluster(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.archive = tempfile.mkdtemp(prefix="klreport-dask-")
        cls.files = []
        for name in support.EXAMPLES:
            cls.add(name, support.example(name))
        for name, _ in support.generated_cases():
            cls.add(os.path.join("generated", name), support.generated(name))
        # Worker processes, which import the package anew from the
        # environment (PYTHONPATH, KLREPORT_LIBRARY) as a real cluster's do.
        cls.cluster = distributed.LocalCluster(
            n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None, silence_logs=40
        )
        cls.client = distributed.Client(cls.cluster)

    @classmethod
    def add(cls, name: str, data: bytes) -> None:
        path = os.path.join(cls.archive, name + ".txt")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        cls.files.append(path)

    @classmethod
    def tearDownClass(cls):
        cls.client.close()
        cls.cluster.close()
        shutil.rmtree(cls.archive)

    def test_every_row_of_the_archive(self):
        frame = kdask.read(os.path.join(self.archive, "**", "*.txt"), files_per_partition=4)
        self.assertEqual(frame.npartitions, -(-len(self.files) // 4))
        rows = frame.compute()
        self.assertEqual(len(rows), sum(len(klreport.read(path).rows) for path in self.files))
        self.assertEqual(list(rows.columns), list(kdask.ROW_COLUMNS))
        self.assertEqual({c: str(t) for c, t in rows.dtypes.items()}, kdask.ROW_COLUMNS)
        workers = self.client.run(os.getpid)  # processes of their own, which ran the tasks
        self.assertEqual(len(workers), 2)
        self.assertNotIn(os.getpid(), workers.values())
        for path in self.files:
            with self.subTest(os.path.basename(path)):
                readout = klreport.read(path)
                mine = rows[rows.file == path]
                self.assertEqual(len(mine), len(readout.rows))
                if len(mine):
                    self.assertEqual(set(mine.serial), {readout.device.get("serial")})
                    expected = readout.to_dataframe().reset_index()
                    self.assertTrue(mine.time.reset_index(drop=True).equals(expected.time))
                    self.assertTrue(mine.usv_h.reset_index(drop=True).equals(expected.usv_h))

    def test_a_list_of_paths_in_its_order(self):
        chosen = [self.files[2], self.files[0]]
        rows = kdask.read(chosen, files_per_partition=1).compute()
        self.assertEqual(list(dict.fromkeys(rows.file)), chosen)

    def test_the_files_that_stopped(self):
        missing = os.path.join(self.archive, "missing.txt")
        found = kdask.failures(self.files + [missing], files_per_partition=5).compute()
        expected = [path for path in self.files if klreport.read(path).error is not None]
        self.assertGreaterEqual(len(expected), 8)
        self.assertEqual(list(found.file), expected + [missing])
        unreadable = found[found.file == missing].iloc[0]
        self.assertEqual(unreadable.result, "unreadable")
        checksum = found[found.file.str.endswith("checksum.txt")].iloc[0]
        self.assertEqual((checksum.result, checksum.stop), ("ANALYSIS_ERROR", "dump_checksum"))
        self.assertIn("read the log out again", checksum.hint)
        rows = kdask.read(self.files + [missing]).compute()  # the unreadable file gives no rows
        self.assertNotIn(missing, set(rows.file))

    def test_no_file(self):
        with self.assertRaises(FileNotFoundError):
            kdask.read(os.path.join(self.archive, "*.none"))


if __name__ == "__main__":
    unittest.main()
